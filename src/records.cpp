// The core editing state and the file-name table.
#include <cstring>
#include <new>
#include "input.h"
#include "records.h"

core_state core;

int get_file_index(const char* name) {
    for (int i = 0; i < fname_cnt; ++i)
        if (fname[i] == name) return i;
    try {
        fname.emplace_back(name);
    } catch (const std::bad_alloc&) {
        user_msg(0, "not enough memory to add file name");
        return -1;
    }
    return fname_cnt++;
}

const char* get_file_name(int index) {
    if (index < 0 || index >= fname_cnt) return nullptr;
    return fname[index].c_str();
}
