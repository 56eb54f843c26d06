// Shared fixture of the shell tests: a scratch directory mounted as C:, the
// host's console output captured, and the shell's state reset.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "harness/host_capture.h"
#include "platform/bios_kbd.h"
#include "platform/dos.h"
#include "platform/host.h"
#include "platform/mem.h"
#include "shell/config.h"
#include "shell/font.h"
#include "shell/input.h"
#include "shell/main_loop.h"
#include "shell/messages.h"

// Gives a test its own temporary directory as drive C: and a shell back at its defaults, with host
// output going to a HostCapture. The shell's state is global and outlives a test, so SetUp resets
// it and TearDown unloads and unhooks before deleting the directory. A derived SetUp must call
// this one first, because it replaces hooks and mounts set earlier. The file helpers work on the
// host directory directly.
class ShellTest : public ::testing::Test {
protected:
    std::filesystem::path dir;
    HostCapture host;
    HostHooks hooks{};

    void SetUp() override {
        char tmpl[] = "/tmp/rvl_shell_XXXXXX";
        // mkdtemp writes the final name into tmpl, which therefore has to be a writable array.
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        dos_reset();
        ASSERT_EQ(dos_mount('C', dir.c_str()), 0);
        hooks = host_capture_hooks(&host);
        host_set_hooks(&hooks);
        bios_kbd_clear();
        key_queue_clear();
        main_loop_set_hooks(nullptr);
        input_set_mouse_poll(nullptr);
        for (IdleTask &t : g_idle_tasks) t = IdleTask{};
        g_idle_index = 0;
        g_debug_flag = 0;
        config_set_defaults();
        msg_unload();
        font_unload();
        mem_fail_at(0);
    }

    void TearDown() override {
        // Disarms a failure the test may have left pending before the clean-up starts.
        mem_fail_at(0);
        dos_fail_write_at(0);
        msg_unload();
        font_unload();
        host_set_hooks(nullptr);
        main_loop_set_hooks(nullptr);
        dos_reset();
        std::error_code ec;
        // With an error code the call does not throw, so a failed delete cannot fail the test.
        std::filesystem::remove_all(dir, ec);
    }

    // Host-side file helpers for fixtures and checks.
    void write_file(const std::string &name, const std::string &text) {
        // Binary mode keeps line ends exactly as the test gives them.
        std::ofstream out(dir / name, std::ios::binary);
        out << text;
    }
    std::string read_file(const std::string &name) {
        std::ifstream in(dir / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    bool file_exists(const std::string &name) { return std::filesystem::exists(dir / name); }
};
