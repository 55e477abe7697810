#pragma once

#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QVariant>

class CGoogleMapDlg;

// The channel object "mapHost" of the map page. Each call is answered only while
// the view shows the program's own page; a page the view was taken to gets
// empty answers and changes nothing.
class MapPageBridge : public QObject {
    Q_OBJECT
public:
    explicit MapPageBridge(CGoogleMapDlg* owner);

    Q_INVOKABLE QVariantList JS2C_GetGPSData();
    Q_INVOKABLE void JS2C_OnClickCrashPoint(const QVariant& group, const QVariant& line,
                                            const QVariant& frame, const QVariant& valid,
                                            const QVariant& latitude, const QVariant& longitude,
                                            const QVariant& speed, const QVariant& heading);
    Q_INVOKABLE QVariantList JS2C_GetGridData(const QVariant& line);
    Q_INVOKABLE void JS2C_OnInitHtml();
    Q_INVOKABLE QString JS2C_GetRelJpgNum();
    Q_INVOKABLE void JS2C_OnInvalidPos(const QVariant& show);
    Q_INVOKABLE bool JS2C_ConnectTest();
    Q_INVOKABLE bool JS2C_IsShow();
    Q_INVOKABLE QString JS2C_GetMarkName(const QVariant& kind);
    Q_INVOKABLE QJsonObject JS2C_GetPageSetup();

private:
    bool Allowed() const;

    CGoogleMapDlg* m_owner;
};
