#include "platform/ui/ElidedLabel.h"

#include <QHelpEvent>
#include <QPainter>
#include <QStyle>
#include <QToolTip>

namespace platform::ui {

namespace {

// The fewest characters the label keeps room for.
constexpr int kMinimumCharacters = 8;

}  // namespace

ElidedLabel::ElidedLabel(int preferredCharacters, QWidget* parent)
    : QLabel(parent), m_preferredCharacters(preferredCharacters) {
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QSize ElidedLabel::SizeFor(int characters) const {
    const QSize insets = size() - TextRect().size();
    return QSize(fontMetrics().averageCharWidth() * characters, fontMetrics().height()) + insets;
}

QSize ElidedLabel::sizeHint() const { return SizeFor(m_preferredCharacters); }

QSize ElidedLabel::minimumSizeHint() const { return SizeFor(std::min(m_preferredCharacters, kMinimumCharacters)); }

// Where QLabel draws a one-line text: inside the margin, and indented on the side it is
// aligned to (by half an "x" when the label has a frame and no indent of its own).
QRect ElidedLabel::TextRect() const {
    QRect rect = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    int indentBy = indent();
    if (indentBy < 0 && frameWidth() > 0) indentBy = fontMetrics().horizontalAdvance(u'x') / 2 - margin();
    if (indentBy > 0) {
        const Qt::Alignment align = QStyle::visualAlignment(layoutDirection(), alignment());
        if (align & Qt::AlignLeft) rect.setLeft(rect.left() + indentBy);
        if (align & Qt::AlignRight) rect.setRight(rect.right() - indentBy);
    }
    return rect;
}

QString ElidedLabel::ShownText() const { return fontMetrics().elidedText(text(), Qt::ElideMiddle, TextRect().width()); }

bool ElidedLabel::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip && toolTip().isEmpty()) {
        const QString shown = ShownText();
        if (shown != text()) QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), text(), this);
        else QToolTip::hideText();
        return true;
    }
    return QLabel::event(event);
}

void ElidedLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    drawFrame(&painter);
    style()->drawItemText(&painter, TextRect(), QStyle::visualAlignment(layoutDirection(), alignment()), palette(),
                          isEnabled(), ShownText(), foregroundRole());
}

}  // namespace platform::ui
