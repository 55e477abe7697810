#include "MapPageBridge.h"

#include "CGoogleMapDlg.h"

MapPageBridge::MapPageBridge(CGoogleMapDlg* owner) : QObject(owner), m_owner(owner) {}

bool MapPageBridge::Allowed() const {
    return m_owner->ShowsOwnPage();
}

QVariantList MapPageBridge::JS2C_GetGPSData() {
    return Allowed() ? m_owner->JS2C_GetGPSData() : QVariantList{};
}

void MapPageBridge::JS2C_OnClickCrashPoint(const QVariant& group, const QVariant& line, const QVariant& frame,
                                           const QVariant& valid, const QVariant& latitude,
                                           const QVariant& longitude, const QVariant& speed,
                                           const QVariant& heading) {
    if (Allowed()) {
        m_owner->JS2C_OnClickCrashPoint(group, line, frame, valid, latitude, longitude, speed, heading);
    }
}

QVariantList MapPageBridge::JS2C_GetGridData(const QVariant& line) {
    return Allowed() ? m_owner->JS2C_GetGridData(line) : QVariantList{};
}

void MapPageBridge::JS2C_OnInitHtml() {
    if (Allowed()) {
        m_owner->JS2C_OnInitHtml();
    }
}

QString MapPageBridge::JS2C_GetRelJpgNum() {
    return Allowed() ? m_owner->JS2C_GetRelJpgNum() : QString{};
}

void MapPageBridge::JS2C_OnInvalidPos(const QVariant& show) {
    if (Allowed()) {
        m_owner->JS2C_OnInvalidPos(show);
    }
}

bool MapPageBridge::JS2C_ConnectTest() {
    return Allowed() && m_owner->JS2C_ConnectTest();
}

bool MapPageBridge::JS2C_IsShow() {
    return Allowed() && m_owner->JS2C_IsShow();
}

QString MapPageBridge::JS2C_GetMarkName(const QVariant& kind) {
    return Allowed() ? m_owner->JS2C_GetMarkName(kind) : QString{};
}

QJsonObject MapPageBridge::JS2C_GetPageSetup() {
    return Allowed() ? m_owner->JS2C_GetPageSetup() : QJsonObject{};
}
