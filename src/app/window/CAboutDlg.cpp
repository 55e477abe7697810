#include "CAboutDlg.h"

#include "LangString.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QStyle>
#include <QVBoxLayout>

namespace {

constexpr uint32_t kAboutCaption = 411;
constexpr uint32_t kOk = 128;

// The about text is also a menu item's; a title shows it without the mnemonic
// marks: "&About" and "About(&A)" both read "About", "&&" reads "&".
QString WithoutMnemonic(QString text) {
    static const QRegularExpression kBracketed(QStringLiteral("\\(&[^&]\\)"));
    text.remove(kBracketed);
    QString plain;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('&')) {
            if (i + 1 < text.size() && text[i + 1] == QLatin1Char('&')) {
                plain += QLatin1Char('&');
                ++i;
            }
            continue;
        }
        plain += text[i];
    }
    return plain.trimmed();
}

} // namespace

std::string GetProgramVersion() {
    return TBK_PROGRAM_VERSION;
}

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("100"));
    auto* layout = new QVBoxLayout(this);
    auto* icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("1122"));
    icon->setPixmap(QApplication::style()->standardIcon(QStyle::SP_MediaPlay).pixmap(32, 32));
    auto* version = new QLabel(this);
    version->setObjectName(QStringLiteral("1121"));
    auto* built = new QLabel(this);
    built->setObjectName(QStringLiteral("1135"));
    auto* ok = new QPushButton(this);
    ok->setObjectName(QStringLiteral("1"));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    layout->addWidget(icon);
    layout->addWidget(version);
    layout->addWidget(built);
    layout->addWidget(ok, 0, Qt::AlignRight);
    InitAboutTexts();
}

void CAboutDlg::InitAboutTexts() {
    setWindowTitle(WithoutMnemonic(QString::fromStdString(LoadLangString(kAboutCaption))));
    findChild<QLabel*>(QStringLiteral("1121"))
        ->setText(
            QStringLiteral("TBK Viewer Version %1 Release").arg(QString::fromStdString(GetProgramVersion())));
    findChild<QLabel*>(QStringLiteral("1135"))
        ->setText(QStringLiteral("Built %1").arg(QStringLiteral(__DATE__)));
    findChild<QPushButton*>(QStringLiteral("1"))->setText(QString::fromStdString(LoadLangString(kOk)));
}
