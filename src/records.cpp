// The core editing state, the store's hooks and the file-name table.
#include <cstring>
#include <new>
#include "records.h"

// Defines the shared editing state and the hook table, passes the store's requests to whichever
// hooks are set, and maps file names to indexes and back.
core_state core;
store_hooks hooks;

int report_failure(const char* text, int wait) { return hooks.failure ? hooks.failure(text, wait) : 0; }

void report_progress(const char* text) {
    if (hooks.progress) hooks.progress(text);
}

int get_file_index(const char* name) {
    for (int i = 0; i < fname_cnt; ++i)
        if (fname[i] == name) return i;
    try {
        fname.emplace_back(name);
    } catch (const std::bad_alloc&) {
        report_failure("not enough memory to add file name", 0);
        return -1;
    }
    return fname_cnt++;
}

const char* get_file_name(int index) {
    // Also turns the -1 of a failed get_file_index into null.
    if (index < 0 || index >= fname_cnt) return nullptr;
    return fname[index].c_str();
}
