#include "CKVPLAYDlgGroupTicks.h"

#include "CKVPLAYDlg.h"

#include <map>

namespace {

std::map<const CKVPLAYDlg*, std::vector<int>>& Ticks() {
    static std::map<const CKVPLAYDlg*, std::vector<int>> ticks;
    return ticks;
}

} // namespace

void SetTickedGroups(const CKVPLAYDlg* window, std::vector<int> groups) {
    Ticks()[window] = std::move(groups);
}

std::vector<int> CKVPLAYDlg::CheckedGroups() const {
    const auto found = Ticks().find(this);
    return found != Ticks().end() ? found->second : std::vector<int>{};
}

void CKVPLAYDlg::UncheckAllGroups() {
    Ticks().erase(this);
}

int CKVPLAYDlg::FocusedFileRow() const {
    return m_fileTable.FirstRowOfGroup(m_nCurGroup);
}
