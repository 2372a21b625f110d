#pragma once

// Driving the settings dialogs' real widgets the way a user does, shared by their tests.

#include <QApplication>
#include <QCheckBox>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QString>
#include <QTest>
#include <cstdlib>
#include <filesystem>

namespace kavo::settings::dialogtest {

// Types `text` into `widget`: ASCII as key presses, anything else as an input method commits it.
inline void TypeInto(QWidget* widget, const QString& text) {
    QString ascii;
    auto flush = [&] {
        QTest::keyClicks(widget, ascii);
        ascii.clear();
    };
    for (QChar c : text) {
        if (c.unicode() < 0x80) {
            ascii += c;
            continue;
        }
        flush();
        QInputMethodEvent commit;
        commit.setCommitString(QString(c));
        QApplication::sendEvent(widget, &commit);
    }
    flush();
}

// Replaces the text of `edit` by typing.
inline void Retype(QLineEdit* edit, const QString& text) {
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    TypeInto(edit, text);
}

inline void Click(QWidget* widget) {
    QTest::mouseClick(widget, Qt::LeftButton);
}
// A check box is clicked on its box: a wide one's middle can lie beyond its text.
inline void Click(QCheckBox* box) {
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
}

// Saves a picture of `widget` as `file` when KAVO_SHOTS_DIR names a folder, for a look at the
// layout.
inline void SaveShot(QWidget* widget, const char* file) {
    const char* dir = std::getenv("KAVO_SHOTS_DIR");
    if (dir != nullptr && *dir != '\0') {
        std::filesystem::create_directories(dir);
        widget->grab().save(QString::fromUtf8(dir) + u'/' + QString::fromLatin1(file));
    }
}

}  // namespace kavo::settings::dialogtest
