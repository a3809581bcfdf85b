#pragma once
// The message boxes the page asks for: `ask` puts a question with two
// buttons, `say` shows a piece of information, `tell` shows an error. Each
// box carries the program's name as its title and is attached to the window
// that asked; the command answers when the box is closed, in whatever way,
// and nothing waits for it meanwhile.

#include <string>

#include "app/dispatcher.hpp"
#include "shell/shell.hpp"

namespace quorvane_lib::ask {

// The boxes, titled with the program's name.
quorvane_shell::MessageBox question(std::string title, std::string message, std::string ok, std::string cancel);
quorvane_shell::MessageBox information(std::string title, std::string message);
quorvane_shell::MessageBox error(std::string title, std::string message);

// The command bodies: `ask` answers true for the `ok` button and false for
// any other close; `say` and `tell` answer null.
void ask(Call& call, Reply reply);
void say(Call& call, Reply reply);
void tell(Call& call, Reply reply);

}  // namespace quorvane_lib::ask
