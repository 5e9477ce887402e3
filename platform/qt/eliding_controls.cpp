#include "platform/qt/eliding_controls.h"

#include <QEvent>
#include <QFontMetrics>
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

void ElidingLabel::Elide() {
  QString shown = fontMetrics().elidedText(whole_, Qt::ElideRight, contentsRect().width());
  if (text() != shown) setText(shown);
  setToolTip(shown == whole_ ? QString() : whole_);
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
