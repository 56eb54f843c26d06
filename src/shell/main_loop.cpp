// main_loop - one pass of the main loop, the loop itself, the bell and the
// debug log.
#include "shell/main_loop.h"

#include "platform/dos.h"
#include "platform/host.h"
#include "platform/mem.h"
#include "shell/input.h"
#include "shell/messages.h"
#include "shell/msg_numbers.h"

uint16_t g_current_key = 0;
uint16_t g_last_raw_key = 0;
int g_debug_flag = 0;

namespace {

MainLoopHooks hooks{};

// The shell's own bindings, searched when no menu search is installed: until
// the menus exist they keep the program's way out.
struct ShellBinding {
    uint16_t key;
    CommandHandler handler;
    int label_msg;
};
constexpr ShellBinding shell_bindings[] = {
    {QUIT_CODE, main_loop_quit_command, MSG_QUIT},      // Ctrl-F10: quit
    {HOST_CLOSE_KEY, main_loop_quit_command, MSG_QUIT}, // the host window closes: quit
};

int shell_lookup(int key, CommandHandler *handler, int *label_msg) {
    for (const ShellBinding &b : shell_bindings) {
        if (b.key == key) {
            *handler = b.handler;
            *label_msg = b.label_msg;
            return 1;
        }
    }
    return 0;
}

int run(CommandHandler handler) { return handler != nullptr ? handler() : 0; }

} // namespace

void main_loop_set_hooks(const MainLoopHooks *h) { hooks = h != nullptr ? *h : MainLoopHooks{}; }

const MainLoopHooks *main_loop_hooks() { return &hooks; }

uint16_t main_loop_normalise(uint16_t raw) {
    uint16_t key = raw;
    uint8_t low = static_cast<uint8_t>(key & 0xFF);
    if (low >= 1 && low <= 127) key = low;
    // Grey keys: the enhanced keyboard's cursor pad twins carry 0xE0 with
    // their scan code. A bare 0x00E0 is the typed character 224 and stays.
    if (low == 0xE0 && (key & 0xFF00) != 0) key &= 0xFF00;
    if (key == 0x5500) key = 0x8600; // the second F12 code some keyboards send
    if (key >= 'a' && key <= 'z') key = static_cast<uint16_t>(key - 'a' + 'A');
    return key;
}

int main_loop_pass() {
    uint16_t raw = wait_key(idle_routine);
    // Between commands nothing holds a pointer into a reclaimable block.
    mem_settle();
    g_last_raw_key = raw;
    g_current_key = main_loop_normalise(raw);

    if (hooks.input_filter != nullptr) {
        int filtered = hooks.input_filter(g_current_key);
        if (filtered == 0) return 0; // dropped: nothing redrawn, keyboard buffer kept
        g_current_key = static_cast<uint16_t>(filtered);
    }
    unsigned generation = hooks.stack_generation != nullptr ? hooks.stack_generation() : 0;
    if (hooks.focus_off != nullptr) hooks.focus_off();

    int status = 0;
    CommandHandler handler = nullptr;
    if (hooks.global_lookup != nullptr && hooks.global_lookup(g_current_key, &handler) != 0) {
        if (hooks.close_menus != nullptr) hooks.close_menus();
        status = run(handler); // window management keys are not logged
    } else if (hooks.window_key == nullptr || hooks.window_key(g_current_key) == 0) {
        // The key slot may have replaced the current key (Enter on a menu item).
        int label_msg = 0;
        int found = hooks.menu_lookup != nullptr ? hooks.menu_lookup(g_current_key, &handler, &label_msg)
                                                 : shell_lookup(g_current_key, &handler, &label_msg);
        if (hooks.close_menus != nullptr) hooks.close_menus();
        if (found != 0) {
            if (hooks.show_busy != nullptr) hooks.show_busy();
            if (g_debug_flag != 0) debug_log_command(g_current_key, label_msg);
            status = run(handler);
            if (hooks.after_menu_command != nullptr) hooks.after_menu_command();
        }
    }

    if (hooks.redraw_all != nullptr) {
        mem_settle(); // the handler has returned: the redraw reads afresh what it shows
        hooks.redraw_all();
    }
    if (hooks.stack_generation != nullptr && hooks.pointer_setup != nullptr && hooks.stack_generation() != generation)
        hooks.pointer_setup();
    if (hooks.focus_on != nullptr) hooks.focus_on();
    kbd_flush(); // keys typed while the command ran are dropped; the key queue stays
    return status;
}

int main_loop_run() {
    for (;;) {
        int status = main_loop_pass();
        if (status == QUIT_CODE) return QUIT_CODE;
        if (status != 0) main_loop_bell();
    }
}

uint16_t main_loop_current_key() { return g_current_key; }
void main_loop_set_current_key(uint16_t key) { g_current_key = key; }
uint16_t main_loop_last_raw_key() { return g_last_raw_key; }

void main_loop_bell() { dos_putc(BELL_CHAR); }

void debug_log_command(int key, int label_msg) {
    DosStream *log = dstream_open(DEBUG_LOG_NAME, "a");
    if (log == nullptr) return;
    char label[128];
    msg_plain(msg_text(label_msg & 0x0FFF), label, sizeof label, true);
    if (key <= 128)
        dstream_printf(log, "%4X %c %s\n", static_cast<unsigned>(key), key, label);
    else
        dstream_printf(log, "%4X %s\n", static_cast<unsigned>(key), label);
    dstream_flush(log);
    dstream_close(log);
}

int main_loop_quit_command() { return QUIT_CODE; }
