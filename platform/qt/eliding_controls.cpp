#include "platform/qt/eliding_controls.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QStyleOptionComboBox>
#include <QStylePainter>

namespace platform::qt {

void ElidingLabel::SetWholeText(const QString &text) {
  whole_ = text;
  Elide();
}

void ElidingLabel::resizeEvent(QResizeEvent *event) {
  QLabel::resizeEvent(event);
  Elide();
}

void ElidingLabel::changeEvent(QEvent *event) {
  QLabel::changeEvent(event);
  if (event->type() == QEvent::FontChange) Elide();
}

void ElidingLabel::SetCaption(const QString &caption) {
  caption_ = caption;
  Elide();
}

void ElidingLabel::Elide() {
  QString shown = fontMetrics().elidedText(whole_, Qt::ElideRight, contentsRect().width());
  if (text() != shown) setText(shown);
  setToolTip(shown == whole_ ? QString() : whole_);
  // A screen reader says the whole text, never the part that fits.
  if (!caption_.isEmpty()) {
    setAccessibleName(whole_.isEmpty() ? caption_ : caption_ + QLatin1Char(' ') + whole_);
  } else if (!whole_.isEmpty()) {
    setAccessibleName(whole_);
  }
}

void ElidingLabel::MakeCopyable() {
  setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  // Selecting by keyboard would make the label a stop of the Tab key; it is reached by
  // a click, unless an assistive technology asks for more (see the display).
  setFocusPolicy(Qt::ClickFocus);
}

QString ElidingLabel::CopiedText() const {
  if (text() != whole_ || !hasSelectedText()) return whole_;
  return selectedText();
}

void ElidingLabel::keyPressEvent(QKeyEvent *event) {
  if (IsCopyable() && event->matches(QKeySequence::Copy)) {
    QGuiApplication::clipboard()->setText(CopiedText());
    event->accept();
    return;
  }
  QLabel::keyPressEvent(event);
}

void ElidingLabel::contextMenuEvent(QContextMenuEvent *event) {
  if (!IsCopyable()) return QLabel::contextMenuEvent(event);
  QMenu menu(this);
  // Qt's own words for it, in the user's language where Qt's translations are installed.
  QAction *copy = menu.addAction(QCoreApplication::translate("QWidgetTextControl", "&Copy"));
  copy->setShortcut(QKeySequence::Copy);
  copy->setEnabled(!whole_.isEmpty());
  connect(copy, &QAction::triggered, this, [this] { QGuiApplication::clipboard()->setText(CopiedText()); });
  menu.exec(event->globalPos());
  event->accept();
}

int ElidingComboBox::TextRoom() const {
  QStyleOptionComboBox option;
  initStyleOption(&option);
  return style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this).width();
}

QString ElidingComboBox::ShownText() const {
  return fontMetrics().elidedText(currentText(), Qt::ElideRight, TextRoom());
}

void ElidingComboBox::UpdateToolTip() {
  QString whole = currentText();
  setToolTip(ShownText() == whole ? QString() : whole);
}

// As QComboBox draws a closed list that cannot be edited, with the entry's text elided.
void ElidingComboBox::paintEvent(QPaintEvent *) {
  QStylePainter painter(this);
  painter.setPen(palette().color(QPalette::Text));
  QStyleOptionComboBox option;
  initStyleOption(&option);
  painter.drawComplexControl(QStyle::CC_ComboBox, option);
  option.currentText = ShownText();
  painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}

void ElidingComboBox::resizeEvent(QResizeEvent *event) {
  QComboBox::resizeEvent(event);
  UpdateToolTip();
}

}  // namespace platform::qt
