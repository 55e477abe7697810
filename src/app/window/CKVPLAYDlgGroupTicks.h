#pragma once

#include <vector>

class CKVPLAYDlg;

// Stand-in for the check boxes of the recordings list until the list control
// is in place: the ticked groups of a window are kept here.
void SetTickedGroups(const CKVPLAYDlg* window, std::vector<int> groups);
