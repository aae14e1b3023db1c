#ifndef TESTUTIL_MODALANSWERER_H
#define TESTUTIL_MODALANSWERER_H

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QList>
#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <deque>
#include <functional>
#include <tuple>
#include <utility>

// Answers the modal dialogs that the window opens while a command runs: each
// message box is recorded and answered with the next queued button (Ok, No
// or Cancel, whichever it has, when none is left; NoButton presses Enter, as
// a user who takes the box's default), each file dialog with the next queued
// path (an empty path cancels it), after which the call queued with the path,
// if any, runs.
class ModalAnswerer
{
public:
    struct Box {
        QMessageBox::Icon icon;
        QString title;
        QString text;
        QString informativeText;
        Qt::TextFormat textFormat;
        Qt::TextFormat informativeTextFormat;
    };
    struct FileDialog {
        QString caption;
        QString folder;
        QString filter;
        QFileDialog::AcceptMode mode;
    };

    ModalAnswerer()
    {
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { _answer(); });
        m_timer.start();
    }

    void pressNext(QMessageBox::StandardButton button) { m_buttons.push_back(button); }
    void chooseNext(const QString& path, std::function<void()> chosen = {})
    {
        m_paths.push_back({path, std::move(chosen)});
    }

    QList<Box> boxes;
    QList<FileDialog> fileDialogs;

private:
    void _answer()
    {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            const auto* informative = box->findChild<QLabel*>("qt_msgbox_informativelabel");
            boxes.append({box->icon(), box->windowTitle(), box->text(), box->informativeText(),
                          box->textFormat(),
                          informative ? informative->textFormat() : box->textFormat()});
            QMessageBox::StandardButton button = QMessageBox::Cancel;
            for (QMessageBox::StandardButton fallback : {QMessageBox::Ok, QMessageBox::No}) {
                if (box->button(fallback)) {
                    button = fallback;
                    break;
                }
            }
            if (!m_buttons.empty()) {
                button = m_buttons.front();
                m_buttons.pop_front();
            }
            if (button == QMessageBox::NoButton) {
                QWidget* focused = box->focusWidget() ? box->focusWidget() : box;
                QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
                QApplication::sendEvent(focused, &enter);
            } else {
                box->button(button)->click();
            }
        } else if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
            if (dialog == m_accepting)
                return;
            fileDialogs.append({dialog->windowTitle(), dialog->directory().absolutePath(),
                                dialog->nameFilters().join(QStringLiteral(";;")),
                                dialog->acceptMode()});
            QString path;
            std::function<void()> chosen;
            if (!m_paths.empty()) {
                std::tie(path, chosen) = m_paths.front();
                m_paths.pop_front();
            }
            if (path.isEmpty()) {
                dialog->reject();
            } else {
                dialog->selectFile(path);
                // Accepted from the event loop, not from this timer's slot: the
                // question about replacing a taken name needs the timer again.
                m_accepting = dialog;
                QMetaObject::invokeMethod(
                    dialog,
                    [this, dialog, chosen] {
                        static_cast<QDialog*>(dialog)->accept();
                        m_accepting = nullptr;
                        if (chosen)
                            chosen();
                    },
                    Qt::QueuedConnection);
            }
        }
    }

    QTimer m_timer;
    QPointer<QFileDialog> m_accepting;
    std::deque<QMessageBox::StandardButton> m_buttons;
    std::deque<std::pair<QString, std::function<void()>>> m_paths;
};

#endif
