// The controls of a dialog on Qt: a static text and a drop-down list that show a text too
// wide for them cut short with "…", and their whole text as their tooltip. The window
// core keeps the whole text; only what is drawn is shortened.
#pragma once

#include <QComboBox>
#include <QLabel>
#include <QString>

namespace platform::qt {

class ElidingLabel : public QLabel {
 public:
  using QLabel::QLabel;

  // The text to show, whole; the label shows as much of it as fits.
  void SetWholeText(const QString &text);
  const QString &WholeText() const { return whole_; }

  // Lets the user select the text with the mouse (and, with keyboard focus, the keys)
  // and copy it: Ctrl+C and the context menu's Copy. Never editable.
  void MakeCopyable();
  bool IsCopyable() const { return (textInteractionFlags() & Qt::TextSelectableByMouse) != 0; }
  // The caption that labels the field: its accessible name becomes the caption and the
  // whole text, so that a screen reader says which value it is.
  void SetCaption(const QString &caption);

  // What Copy puts on the clipboard: the whole text when it is shown cut short or
  // nothing is selected, else the selection.
  QString CopiedText() const;

 protected:
  void resizeEvent(QResizeEvent *event) override;
  void changeEvent(QEvent *event) override;
  void keyPressEvent(QKeyEvent *event) override;
  void contextMenuEvent(QContextMenuEvent *event) override;

 private:
  void Elide();
  QString whole_;
  QString caption_;
};

class ElidingComboBox : public QComboBox {
 public:
  using QComboBox::QComboBox;

  // The current entry as the closed list draws it.
  QString ShownText() const;
  // Sets the tooltip to the current entry when it does not fit; call after a change.
  void UpdateToolTip();

 protected:
  void paintEvent(QPaintEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;

 private:
  int TextRoom() const;
};

}  // namespace platform::qt
