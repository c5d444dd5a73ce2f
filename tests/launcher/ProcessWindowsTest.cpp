// The launcher on Windows: for /s the show in Quorvane\ under the launcher's own base
// name with ".exe" is started by the shell with the launcher's folder as its working
// folder, also from a folder whose name is not in the system's code page; for the
// other switches nothing is started. A stand-in show reports where it was started.
#include "launcher/Form1.h"
#include "platform/Process.h"

#include "ScratchFolder.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

namespace pyrelume {
namespace {

namespace fs = std::filesystem;

std::string Utf8(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

fs::path FromUtf8(const std::string& text) {
    return fs::path(std::u8string(text.begin(), text.end()));
}

std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Waits (up to ten seconds: Wine starts a program in well under one) for the stand-in's
// report.
bool WaitForFile(const fs::path& path) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::error_code ec;
    while (!fs::exists(path, ec)) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Written whole before the stand-in ends; give it the moment to close it.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return true;
}

// Folder D holding Quorvane\Night.exe (the stand-in); D's name is not ASCII.
class LauncherLayout : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(scratch.Path().empty());
        folder = fs::path(scratch.Path()) / fs::path(u8"Nächte ünd Tage");
        fs::create_directories(folder / "Quorvane");
        fs::copy_file(PYRELUME_STAND_IN_SHOW, folder / "Quorvane" / "Night.exe");
    }

    // Runs a program file with a command line and waits for it; its exit code.
    static DWORD Run(const fs::path& program, const std::wstring& arguments) {
        std::wstring line = L"\"" + program.wstring() + L"\" " + arguments;
        STARTUPINFOW startup = {};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process = {};
        if (!CreateProcessW(program.wstring().c_str(), line.data(), nullptr, nullptr, FALSE, 0,
                            nullptr, nullptr, &startup, &process))
            return 0xFFFFFFFF;
        WaitForSingleObject(process.hProcess, 30000);
        DWORD code = 0xFFFFFFFF;
        GetExitCodeProcess(process.hProcess, &code);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        return code;
    }

    testing::ScratchFolder scratch{"pyrelume-launcher"};
    fs::path folder;
};

TEST_F(LauncherLayout, TheRunSwitchStartsTheShowBesideTheLauncherInItsFolder) {
    // The launcher's decisions with the real process start, as the entry wires them.
    Form1 form(Utf8(folder / "Night.scr"), platform::ExecutableSuffix(), platform::StartProcess,
               platform::PathSeparator());
    EXPECT_TRUE(form.FormCreate("/s"));
    ASSERT_TRUE(WaitForFile(folder / "started.txt")) << "the show was not started";
    EXPECT_TRUE(fs::equivalent(FromUtf8(ReadText(folder / "started.txt")), folder))
        << "working folder " << ReadText(folder / "started.txt");
    EXPECT_EQ(ReadText(folder / "arguments.txt"), "") << "the show takes no arguments";
}

TEST_F(LauncherLayout, TheLauncherProgramStartsTheShowForRunAndNothingForTheOthers) {
    fs::copy_file(PYRELUME_LAUNCHER, folder / "Night.scr");
    struct Case {
        const wchar_t* arguments;
        bool starts;
    };
    const Case cases[] = {
        {L"/c", false}, {L"/c:4567", false}, {L"/p 12345", false}, {L"/a", false}, {L"/S", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(std::wstring(c.arguments)));
        std::error_code ec;
        fs::remove(folder / "started.txt", ec);
        EXPECT_EQ(Run(folder / "Night.scr", c.arguments), 0u) << "the launcher ends with 0";
        if (c.starts) {
            ASSERT_TRUE(WaitForFile(folder / "started.txt")) << "the show was not started";
            EXPECT_TRUE(fs::equivalent(FromUtf8(ReadText(folder / "started.txt")), folder));
        } else {
            // The launcher has ended: a start would have been asked for by now.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            EXPECT_FALSE(fs::exists(folder / "started.txt")) << "something was started";
        }
    }
}

} // namespace
} // namespace pyrelume
