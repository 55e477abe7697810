#include "CKVPLAYDlg.h"

void CKVPLAYDlg::OnOpen() {}

void CKVPLAYDlg::OpenSource() {}

intptr_t CKVPLAYDlg::OnSourceRemoved() {
    return 0;
}

intptr_t CKVPLAYDlg::OnJobDone() {
    FinishListJob();
    return 0;
}

intptr_t CKVPLAYDlg::OnPlayNext(intptr_t /*index*/) {
    return 0;
}

void CKVPLAYDlg::OnSelectAll() {}

void CKVPLAYDlg::UpdateFileFocus(int /*flags*/) {}

void CKVPLAYDlg::SetGridDate() {}

void CKVPLAYDlg::AutoOpenFirstCard() {}
