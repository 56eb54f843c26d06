// The program information form and the free-memory total behind it.
#include "ui/sysinfo.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/mem.h"
#include "shell/messages.h"
#include "shell/rvl_main.h"
#include "ui/pair.h"
#include "ui/region.h"
#include "ui/ui_messages.h"

long sysinfo_largest_block() {
    long size = 0x8000, step = 0x8000;
    while (step != 0) {
        void *p = mem_alloc(static_cast<std::size_t>(size));
        if (p)
            mem_free(p);
        else
            size -= step;
        step /= 2;
        size += step;
    }
    return size;
}

int sysinfo_free_memory(long *total) {
    // The blocks taken are chained through their first bytes (every block of
    // at least a pointer's size); the few smaller ones at the very end are
    // kept in a little table of their own.
    void *chain = nullptr;
    void *small[64];
    int small_count = 0;
    long sum = 0;
    int rc = 0;
    for (;;) {
        long size = sysinfo_largest_block();
        if (size == 0) break;
        void *p = mem_alloc(static_cast<std::size_t>(size));
        if (!p) {
            rc = -1;
            break;
        }
        sum += size;
        if (size >= static_cast<long>(sizeof(void *))) {
            std::memcpy(p, &chain, sizeof chain);
            chain = p;
        } else if (small_count < 64) {
            small[small_count++] = p;
        } else {
            mem_free(p); // cannot happen: fewer than 8 bytes remain after the first small block
            break;
        }
    }
    for (int i = 0; i < small_count; ++i) mem_free(small[i]);
    while (chain) {
        void *next = nullptr;
        std::memcpy(&next, chain, sizeof next);
        mem_free(chain);
        chain = next;
    }
    *total = sum;
    return rc;
}

float g_sysinfo_version = static_cast<float>(RVL_VERSION);
int32_t g_sysinfo_free = 0;
char g_sysinfo_text[31];

// The limits of the two numbers are the values themselves, so no other
// value is accepted.
static MenuItem g_info_items[] = {
    {0, MSG_INFO_STRIP, nullptr, nullptr},              // title
    {KEY_F12, MSG_ACCEPT, close_pair_command, nullptr}, // F12: close
    {KEY_ESC, 0, close_pair_command, nullptr},          // Esc: close
    {KEY_ENTER, 0, nullptr, nullptr},                   // Enter: nothing more
    {MENU_ANY_KEY, 0, form_type, nullptr},              // every other key: typing
};
static Menu g_info_menu = menu_strip(g_info_items, 2);

static FormField g_info_fields[] = {
    {&g_info_menu, "%6.2f", &g_sysinfo_version, &g_sysinfo_version, &g_sysinfo_version, 1, 1, 40, MSG_INFO_VERSION,
     MSG_INFO_VERSION_HELP},
    {&g_info_menu, "%10ld", &g_sysinfo_free, &g_sysinfo_free, &g_sysinfo_free, 5, 1, 40, MSG_INFO_MEMORY,
     MSG_INFO_MEMORY_HELP},
    {&g_info_menu, "%30s", g_sysinfo_text, nullptr, nullptr, 7, 1, 40, MSG_INFO_TEXT_LABEL, MSG_INFO_TEXT_HELP},
};

Form g_sysinfo_form = {3, {0, 1}, MSG_INFO_TITLE, g_info_fields, 0, 0};

int sysinfo_command() {
    long total = 0;
    if (sysinfo_free_memory(&total) != 0) {
        std::fputs("Bug in \"coreleft\"\n", stderr);
        std::exit(1);
    }
    g_sysinfo_free = static_cast<int32_t>(total > 0x7FFFFFFFL ? 0x7FFFFFFFL : total);
    std::snprintf(g_sysinfo_text, sizeof g_sysinfo_text, "%s", msg_text(MSG_INFO_TEXT));
    form_open(&g_sysinfo_form);
    return open_window_pair({.content = &g_form_template, .strip = &g_info_menu, .context = &g_sysinfo_form}) < 0 ? -1
                                                                                                                  : 0;
}
