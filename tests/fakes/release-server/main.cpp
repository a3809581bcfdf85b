// `release-server --root FOLDER [--address 127.0.0.1] [--port 0]
//  [--tls-cert CERT.pem --tls-key KEY.pem] [--script /path=act,act,...]...`: serves FOLDER until standard input
// closes, after printing its base address on one line. Each request of a
// scripted path plays the next act; see Act::parse for their names.

#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "release_server.hpp"

int main(int argc, char** argv) {
  std::string root;
  std::string address = "127.0.0.1";
  int port = 0;
  std::optional<quorvane_fakes::Tls> tls;
  std::vector<std::pair<std::string, std::vector<quorvane_fakes::Act>>> scripts;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string flag = argv[i];
    std::string value = argv[i + 1];
    if (flag == "--root") {
      root = value;
    } else if (flag == "--address") {
      address = value;
    } else if (flag == "--port") {
      port = std::stoi(value);
    } else if (flag == "--tls-cert") {
      if (!tls) tls.emplace();
      tls->certificate = value;
    } else if (flag == "--tls-key") {
      if (!tls) tls.emplace();
      tls->key = value;
    } else if (flag == "--script") {
      auto equals = value.find('=');
      if (equals == std::string::npos) {
        std::cerr << "release-server: --script wants /path=act,act\n";
        return 2;
      }
      std::vector<quorvane_fakes::Act> acts;
      std::string list = value.substr(equals + 1);
      for (std::size_t start = 0; start <= list.size();) {
        auto comma = list.find(',', start);
        std::string one = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        auto act = quorvane_fakes::Act::parse(one);
        if (!act) {
          std::cerr << "release-server: unknown act " << one << "\n";
          return 2;
        }
        acts.push_back(*act);
        if (comma == std::string::npos) break;
        start = comma + 1;
      }
      scripts.emplace_back(value.substr(0, equals), std::move(acts));
    } else {
      std::cerr << "release-server: unknown flag " << flag << "\n";
      return 2;
    }
  }
  if (root.empty()) {
    std::cerr << "release-server: --root is required\n";
    return 2;
  }
  quorvane_fakes::ReleaseServer server(root, address, static_cast<std::uint16_t>(port), tls);
  for (auto& [target, acts] : scripts) server.script(target, std::move(acts));
  std::cout << server.base() << std::endl;
  // Runs until the starting test closes our standard input.
  for (int c = std::getchar(); c != EOF; c = std::getchar()) {
  }
  return 0;
}
