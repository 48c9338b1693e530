#include "toolkit/MessageBox.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGridLayout>
#include <QSpacerItem>

#include <algorithm>

namespace toolkit {

namespace {

MessageAnswerer& answerer()
{
    static MessageAnswerer current;
    return current;
}

QMessageBox::Icon qtIcon(MsgIcon icon)
{
    switch (icon) {
    case MsgIcon::Information: return QMessageBox::Information;
    case MsgIcon::Warning: return QMessageBox::Warning;
    case MsgIcon::Question: return QMessageBox::Question;
    case MsgIcon::Stop: return QMessageBox::Critical;
    case MsgIcon::None: break;
    }
    return QMessageBox::NoIcon;
}

// Beside the caption the title bar holds the window icon, the close button and the frame's padding.
constexpr int kTitleBarExtras = 120;

// The width the caption takes in a title bar: window managers draw titles in the title-bar font,
// often bold.
int captionWidth(const QString& caption)
{
    int width = 0;
    for (QFont font : {QApplication::font("QMdiSubWindowTitleBar"), QApplication::font()}) {
        font.setBold(true);
        width = std::max(width, QFontMetrics(font).horizontalAdvance(caption));
    }
    return width + kTitleBarExtras;
}

QMessageBox::StandardButton showModal(const MessageRequest& request)
{
    const std::unique_ptr<QMessageBox> box = MakeMessageBox(request, QApplication::activeWindow());
    return QMessageBox::StandardButton(box->exec());
}

QMessageBox::StandardButton show(const MessageRequest& request)
{
    if (answerer())
        return answerer()(request);
    return showModal(request);
}

// The boxes held by HeldBoxes, and how many of those live.
int heldDepth = 0;
QList<MessageRequest>& heldBoxes()
{
    static QList<MessageRequest> boxes;
    return boxes;
}

void showHeldBoxes()
{
    while (!heldBoxes().isEmpty())
        show(heldBoxes().takeFirst());
}

} // namespace

std::unique_ptr<QMessageBox> MakeMessageBox(const MessageRequest& request, QWidget* parent)
{
    auto box =
        std::make_unique<QMessageBox>(qtIcon(request.icon), request.caption, request.text, request.buttons, parent);
    // The box takes the width of its layout's content: a row under everything, as wide as the
    // caption needs, keeps the caption whole.
    if (auto* grid = qobject_cast<QGridLayout*>(box->layout()))
        grid->addItem(new QSpacerItem(captionWidth(request.caption), 0, QSizePolicy::Fixed, QSizePolicy::Minimum),
                      grid->rowCount(), 0, 1, grid->columnCount());
    return box;
}

void setMessageAnswerer(MessageAnswerer replacement)
{
    answerer() = std::move(replacement);
}

QMessageBox::StandardButton MessageBox(const QString& text, const QString& caption,
                                       QMessageBox::StandardButtons buttons, MsgIcon icon)
{
    const MessageRequest request{text, caption, buttons, icon};
    if (heldDepth > 0 && buttons == QMessageBox::Ok) {
        heldBoxes().append(request);
        return QMessageBox::Ok;
    }
    showHeldBoxes();
    return show(request);
}

HeldBoxes::HeldBoxes()
{
    ++heldDepth;
}

HeldBoxes::~HeldBoxes()
{
    if (--heldDepth == 0)
        showHeldBoxes();
}

void ShowStop(const QString& text)
{
    MessageBox(text, kSystemCaption, QMessageBox::Ok, MsgIcon::Stop);
}

void ShowInfo(const QString& text)
{
    MessageBox(text, kSystemCaption, QMessageBox::Ok, MsgIcon::Information);
}

bool AskDelete()
{
    return MessageBox(QStringLiteral("是否确定要删除此数据?  "), QStringLiteral("提示"),
                      QMessageBox::Yes | QMessageBox::No, MsgIcon::Question) == QMessageBox::Yes;
}

} // namespace toolkit
