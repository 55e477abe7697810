#include "CKVPLAYDlg.h"

void CKVPLAYDlg::CreateGpsPanel() {}

void CKVPLAYDlg::ShowGpsInfo(bool /*show*/) {}

void CKVPLAYDlg::OnSpeedUnitMph() {}

void CKVPLAYDlg::OnSpeedUnitKmh() {}

intptr_t CKVPLAYDlg::OnPlayerGps(const WindowMessage& /*message*/) {
    return 0;
}

void CKVPLAYDlg::ClearGpsPanel() {}
