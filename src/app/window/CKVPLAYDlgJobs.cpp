#include "CKVPLAYDlg.h"

void CKVPLAYDlg::OnSave() {}

void CKVPLAYDlg::OnKml() {}

void CKVPLAYDlg::OnDelete() {}

void CKVPLAYDlg::OnUnlock() {}

void CKVPLAYDlg::OnRepairButton() {}

intptr_t CKVPLAYDlg::OnJobProgress() {
    return 0;
}

intptr_t CKVPLAYDlg::OnEngineError(intptr_t /*code*/) {
    return 0;
}

intptr_t CKVPLAYDlg::OnJobRepaired() {
    return 0;
}

intptr_t CKVPLAYDlg::OnGpsListReady() {
    return 0;
}

void CKVPLAYDlg::ReshowMapWindow() {}

void CKVPLAYDlg::ReleaseJobTable() {}
void CKVPLAYDlg::FinishListJob() {}
