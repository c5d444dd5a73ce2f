// libFuzzer target for the launcher's argument handling. The input is split at its
// first two zero bytes into the first command-line argument, the launcher's own path
// and the platform's executable suffix (missing parts are empty). DispatchSwitch and
// ShowProgramLocation must take any bytes, and Form1 with a recording "start a
// program" must keep these properties:
//   - it ends exactly when the switch is not "show the window";
//   - it starts at most one program, only for the run switch, and exactly when the
//     show's location can be worked out, with that location and working folder;
//   - a location, when there is one, is the launcher's folder, "/Quorvane/", the
//     launcher's file name without its last four characters, then the suffix.
// Nothing may ever reach a shell or a real process here.
#include "FuzzChecks.h"

#include "launcher/Form1.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace pyrelume;

struct StartCall {
    std::string program;
    std::string folder;
};

void CheckLocation(std::string_view launcherPath, std::string_view suffix,
                   const std::string& program, const std::string& folder) {
    const std::size_t slash = launcherPath.rfind('/');
    fuzz::Require(slash != std::string_view::npos, "a location needs a folder in the path");
    const std::string_view launcherFolder = launcherPath.substr(0, slash);
    const std::string_view fileName = launcherPath.substr(slash + 1);
    fuzz::Require(fileName.size() > 4, "a location needs a base name");
    const std::string expected = std::string(launcherFolder) + "/Quorvane/" +
                                 std::string(fileName.substr(0, fileName.size() - 4)) +
                                 std::string(suffix);
    fuzz::Require(program == expected, "the show lies in Quorvane under the base name");
    fuzz::Require(folder ==
                      (launcherFolder.empty() ? std::string("/") : std::string(launcherFolder)),
                  "the working folder is the launcher's folder");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    std::string_view parts[3];
    std::size_t start = 0;
    for (int i = 0; i < 3 && start <= input.size(); ++i) {
        const std::size_t end = i < 2 ? input.find('\0', start) : std::string_view::npos;
        parts[i] =
            input.substr(start, end == std::string_view::npos ? input.size() - start : end - start);
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    const std::string_view argument = parts[0];
    const std::string_view launcherPath = parts[1];
    const std::string_view suffix = parts[2];

    const SwitchAction action = DispatchSwitch(argument);
    std::string program;
    std::string folder;
    const bool located = ShowProgramLocation(launcherPath, suffix, program, folder);
    if (located) CheckLocation(launcherPath, suffix, program, folder);

    std::vector<StartCall> starts;
    Form1 form(std::string(launcherPath), std::string(suffix),
               [&](const std::string& p, const std::string& f) {
                   starts.push_back({p, f});
                   return -1; // a start that failed must end the launcher all the same
               });
    const bool ends = form.FormCreate(argument);
    fuzz::Require(ends == (action != SwitchAction::ShowWindow),
                  "the launcher ends exactly for a switch it acts on");
    const bool shouldStart = action == SwitchAction::StartShow && located;
    fuzz::Require(starts.size() == (shouldStart ? 1u : 0u),
                  "the show starts once for the run switch with a location, never else");
    if (shouldStart)
        fuzz::Require(starts[0].program == program && starts[0].folder == folder,
                      "the show starts at its location in the launcher's folder");
    return 0;
}
