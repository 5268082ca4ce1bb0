// The user's state directory ($XDG_STATE_HOME/plissed, else
// ~/.local/state/plissed): where the editor keeps the files it makes for
// itself, crash journals and rescue copies, out of the user's work tree.
// Each is named from a file's absolute path, so reading the file finds it.
#pragma once
#include <string>

// The directory (with make, made mode 0700 when missing); empty when it
// cannot be used (no home, not a directory of the user's, not writable).
std::string state_dir(bool make);

// The file's absolute name by its directory's real path (the file itself
// need not exist), so two names of one file give one.
std::string absolute_name(const std::string& path);

// The name in the state directory made from key (an absolute path): its
// slashes as '%', or a hash of it where that would be too long. Empty when
// the directory cannot be used. With make, the directory is made for a
// file about to be written; else it is only looked in.
std::string state_stem(const std::string& key, bool make);
