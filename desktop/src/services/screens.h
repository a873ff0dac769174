// The computer's screens and where the cursor is, for placing the window and showing the display layout.
#pragma once

#include <QObject>
#include <QPoint>
#include <QVariantList>

class Screens : public QObject {
    Q_OBJECT

public:
    explicit Screens(QObject *parent = nullptr);

    // One map per screen: name, geometry, availableGeometry (in device-independent pixels),
    // devicePixelRatio and primary.
    Q_INVOKABLE QVariantList all() const;
    // In device-independent pixels of the virtual desktop.
    Q_INVOKABLE QPoint cursorPosition() const;

signals:
    // A screen came or went, or another one became the primary screen.
    void changed();
};
