#include "CKVPLAYDlg.h"

void CKVPLAYDlg::SetUiState(int /*state*/, int /*flags*/) {}

void CKVPLAYDlg::ApplyLayout(bool /*firstTime*/) {}

void CKVPLAYDlg::PlaceDeviceText() {}

intptr_t CKVPLAYDlg::OnUiStateReady() {
    return 0;
}

intptr_t CKVPLAYDlg::OnUiStateBusy() {
    return 0;
}
