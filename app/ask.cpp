#include "app/ask.hpp"

#include "app/app_handle.hpp"
#include "app/dialogs.hpp"

namespace quorvane_lib::ask {

using quorvane_shell::MessageBox;

MessageBox question(std::string title, std::string message, std::string ok, std::string cancel) {
  return MessageBox{std::move(title), std::move(message), MessageBox::Kind::Warning,
                    {std::move(ok), std::move(cancel)}};
}

MessageBox information(std::string title, std::string message) {
  return MessageBox{std::move(title), std::move(message), MessageBox::Kind::Info, {}};
}

MessageBox error(std::string title, std::string message) {
  return MessageBox{std::move(title), std::move(message), MessageBox::Kind::Error, {}};
}

namespace {

// Shows the box; the reply waits in the dialog's answer, not in a thread.
void show(Call& call, const MessageBox& box, std::function<Answer(bool)> answer_of, Reply reply) {
  call.app->dialogs->message(call.window, box,
                             [reply, answer_of = std::move(answer_of)](bool accepted) { reply(answer_of(accepted)); });
}

}  // namespace

void ask(Call& call, Reply reply) {
  show(call,
       question(call.app->info.name, call.args.text("message"), call.args.text("ok"), call.args.text("cancel")),
       [](bool accepted) { return answer(accepted); }, std::move(reply));
}

void say(Call& call, Reply reply) {
  show(call, information(call.app->info.name, call.args.text("message")), [](bool) { return answer_null(); },
       std::move(reply));
}

void tell(Call& call, Reply reply) {
  show(call, error(call.app->info.name, call.args.text("message")), [](bool) { return answer_null(); },
       std::move(reply));
}

}  // namespace quorvane_lib::ask
