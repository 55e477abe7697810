#include "CKVPLAYDlg.h"

void CKVPLAYDlg::OnDockMap() {}

void CKVPLAYDlg::OnDockGSensor() {}

void CKVPLAYDlg::OpenGSensorAtStart() {}

intptr_t CKVPLAYDlg::OnGSensorHeader(const WindowMessage& /*message*/) {
    return 0;
}

intptr_t CKVPLAYDlg::OnGSensorData(const WindowMessage& /*message*/) {
    return 0;
}

intptr_t CKVPLAYDlg::OnFrameCount(intptr_t /*count*/) {
    return 0;
}

intptr_t CKVPLAYDlg::OnFrameSensorText() {
    return 0;
}

intptr_t CKVPLAYDlg::OnGSensorClosed() {
    return 0;
}

intptr_t CKVPLAYDlg::OnMapClosed() {
    return 0;
}

intptr_t CKVPLAYDlg::OnChildDblClk(uintptr_t /*windowId*/) {
    return 0;
}

void CKVPLAYDlg::UpdatePanesPosition(int /*frame*/) {}

bool CKVPLAYDlg::GSensorWindowOpen() const {
    return false;
}

void CKVPLAYDlg::DeleteGSensorWindow() {}
