// The buffer list's records: making, linking and freeing buffers, and the one
// list of the store's state that a reset puts back.
#include "buffer_records.h"

#include <new>

#include "journal.h"
#include "relate_records.h"
#include "save_seam.h"
#include "snap_records.h"
#include "store.h"
#include "undo.h"

namespace {

void link_buffer_after(buf_rec* buf, buf_rec* last) {
    buf->prev = last;
    last->next = buf;
}

void unlink_buffer(buf_rec* buf) {
    if (buf->prev) buf->prev->next = buf->next;
    if (buf->next) buf->next->prev = buf->prev;
    if (buf_head == buf) buf_head = buf->next;
}

}  // namespace

buf_rec* append_buffer() {
    auto* buf = new (std::nothrow) buf_rec{};
    if (!buf) return nullptr;
    fresh_buffer(buf);
    ++buf_cnt;
    if (!buf_head) {
        buf_head = buf;
        return buf;
    }
    // The current buffer is most often the last (a workspace being read).
    buf_rec* last = on_buf ? on_buf : buf_head;
    while (last->next) last = last->next;
    link_buffer_after(buf, last);
    return buf;
}

void free_buffer(buf_rec* buf) {
    free_contents(buf);
    unlink_buffer(buf);
    if (tagged_buf == buf) tagged_buf = nullptr;
    --buf_cnt;
    delete buf;
}

void reset_store() {
    journal_close_all();
    // First, so that freeing the lines does not look for references to them
    // in buffers already freed.
    rel = relate_state{};
    release_buffers();
    core = core_state{};
    modi = modify_state{};
    snp = snap_state{};
    undo = undo_state{};
    follower = history_follower{};
    fio = file_io_state{};
    hooks = store_hooks{};
}
