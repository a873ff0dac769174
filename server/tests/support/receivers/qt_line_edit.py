#!/usr/bin/python3
"""A Qt 6 line edit that takes the keyboard focus and reports what it holds (on Wayland: run it with
QT_QPA_PLATFORM=wayland; READY then holds 0, Wayland windows having no id)."""
import sys

from PyQt6.QtWidgets import QApplication, QLineEdit

from receiver import Receiver

receiver = Receiver(__doc__)


class LineEdit(QLineEdit):
    def keyPressEvent(self, event):
        receiver.key_pressed()
        super().keyPressEvent(event)

    def focusInEvent(self, event):
        super().focusInEvent(event)
        window = self.window().windowHandle()
        receiver.ready(int(window.winId()) if QApplication.platformName() == 'xcb' else 0)


app = QApplication(sys.argv[:1])
edit = LineEdit()
edit.setMaxLength(1 << 20)  # the default, 32767, would cut a long text
edit.textChanged.connect(receiver.report)
edit.show()
edit.activateWindow()
edit.setFocus()
app.exec()
