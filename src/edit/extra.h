// The extra menu (-): kill the current buffer, and delete every line that
// holds a string, or every one that does not.
#pragma once

// The - menu; global_delete deletes every visible line that holds lookfor
// (invert: that does not), returning how many went (a fold counts once).
// With hidden, the lines hidden in folds are judged too: the folds holding
// lines to delete are opened, and closed again over the lines that stay.
void extra_stuff();
int global_delete(int invert, int exact, int hidden = 0);
