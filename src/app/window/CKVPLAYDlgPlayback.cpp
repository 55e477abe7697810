#include "CKVPLAYDlg.h"

void CKVPLAYDlg::OnStop() {}

void CKVPLAYDlg::OnPlayPause() {}

void CKVPLAYDlg::OnSlowMotion() {}

void CKVPLAYDlg::OnFastForward() {}

void CKVPLAYDlg::OnShowMainCamera() {}

void CKVPLAYDlg::OnShowSubCamera() {}

void CKVPLAYDlg::OnShowBothCameras() {}

void CKVPLAYDlg::OnRotateMain() {}

void CKVPLAYDlg::OnRotateSub() {}

void CKVPLAYDlg::OnFlipMain() {}

void CKVPLAYDlg::OnFlipSub() {}

void CKVPLAYDlg::OnRepeat() {}

void CKVPLAYDlg::OnToggleViewSize() {}

void CKVPLAYDlg::OnRatioKeep() {}

void CKVPLAYDlg::OnRatioStretch() {}

void CKVPLAYDlg::OnRatioOneToOne() {}

void CKVPLAYDlg::TakeSnapshot() {}

intptr_t CKVPLAYDlg::OnPlayEnd() {
    return 0;
}

intptr_t CKVPLAYDlg::OnTogglePlay(intptr_t /*value*/) {
    return 0;
}

intptr_t CKVPLAYDlg::OnPlayerPosition(intptr_t frame) {
    UpdatePanesPosition(static_cast<int>(frame));
    return 0;
}

intptr_t CKVPLAYDlg::OnSliderMoved(uintptr_t /*sliderId*/, intptr_t /*position*/) {
    return 0;
}

intptr_t CKVPLAYDlg::OnSliderMoving(uintptr_t /*sliderId*/, intptr_t /*position*/) {
    return 0;
}

void CKVPLAYDlg::SetupSliders() {}
void CKVPLAYDlg::UpdatePlayButton() {}

void CKVPLAYDlg::ApplyChannelView(int /*row*/) {}

void CKVPLAYDlg::SetPlayPos(int /*position*/) {}

void CKVPLAYDlg::SwitchRepeatOff() {}
