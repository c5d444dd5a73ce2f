// Form1: switch dispatch and the show's location for the screensaver launcher.
#include "launcher/Form1.h"

#include <utility>

namespace pyrelume {

SwitchAction DispatchSwitch(std::string_view firstArgument) {
    if (firstArgument.size() < 2) return SwitchAction::ShowWindow;
    char letter = firstArgument[1];
    // Only a-z change: a byte of a multi-byte character must never turn into a switch.
    if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
    switch (letter) {
    case 'C':
    case 'P':
    case 'A':
        return SwitchAction::End;
    case 'S':
        return SwitchAction::StartShow;
    default:
        return SwitchAction::ShowWindow;
    }
}

bool ShowProgramLocation(std::string_view launcherPath, std::string_view executableSuffix,
                         std::string& programPath, std::string& workingFolder, char separator) {
    const std::size_t slash = launcherPath.rfind(separator);
    if (slash == std::string_view::npos) return false;
    const std::string_view folder = launcherPath.substr(0, slash);
    const std::string_view fileName = launcherPath.substr(slash + 1);
    // The installed name is the show's base name plus a dot and three letters. A shorter
    // name leaves nothing to start, and "Quorvane/" + suffix would name the folder itself.
    constexpr std::size_t ExtensionLength = 4;
    if (fileName.size() <= ExtensionLength) return false;
    const std::string_view baseName = fileName.substr(0, fileName.size() - ExtensionLength);

    programPath.assign(folder);
    programPath += separator;
    programPath += "Quorvane";
    programPath += separator;
    programPath += baseName;
    programPath += executableSuffix;
    // A launcher in the root folder has an empty folder part; its working folder is the
    // root itself.
    workingFolder = folder.empty() ? std::string(1, separator) : std::string(folder);
    return true;
}

Form1::Form1(std::string launcherPath, std::string executableSuffix, StartProgram startProgram,
             char separator)
    : launcherPath_(std::move(launcherPath)), executableSuffix_(std::move(executableSuffix)),
      startProgram_(std::move(startProgram)), separator_(separator) {}

bool Form1::FormCreate(std::string_view firstArgument) {
    switch (DispatchSwitch(firstArgument)) {
    case SwitchAction::End:
        return true;
    case SwitchAction::StartShow:
        StartShow();
        return true;
    case SwitchAction::ShowWindow:
        break;
    }
    return false;
}

void Form1::StartShow() {
    std::string programPath;
    std::string workingFolder;
    if (!ShowProgramLocation(launcherPath_, executableSuffix_, programPath, workingFolder,
                             separator_))
        return;
    // A show that is missing or cannot start ends the launcher just as silently as one
    // that started: a screensaver has nobody to tell.
    if (startProgram_) static_cast<void>(startProgram_(programPath, workingFolder));
}

} // namespace pyrelume
