#pragma once

#include "platform/notifications/NoticeFields.h"

#include <QRect>
#include <QUrl>
#include <QWidget>

class QKeyEvent;
class QLabel;

namespace platform {

class PreviewView;

// The shared preview panel that the space bar opens: one top-level tool
// window per process, showing one file of its data source at a time.
//
// How to drive it (GUI thread only):
// - sharedPreviewPanel() makes the panel on first use; the owner of the
//   preview (the content pane) sets a data source and a delegate, then calls
//   makeKeyAndOrderFront(); reloadData() after the source's items changed.
// - Left and Right (Up and Down) step through the items, Escape closes; a
//   delegate that handles a key (handleKeyEvent answers true) takes it
//   instead: the duplicates list moves its selection and reloads the panel.
// - Closing the panel posts kWillCloseNotification (object: the panel) on
//   the default notification centre, before it hides.
// - A data source or delegate that goes away clears itself first
//   (setDataSource(nullptr)); the panel holds neither.
class PreviewPanel : public QWidget
{
    Q_OBJECT

public:
    static constexpr char kWillCloseNotification[] = "previewPanelWillClose";

    class DataSource
    {
    public:
        virtual ~DataSource();
        virtual int numberOfPreviewItems() const = 0;
        // A local file URL; empty for an item whose file is gone.
        virtual QUrl previewItemAt(int index) const = 0;
    };
    class Delegate
    {
    public:
        virtual ~Delegate();
        // A key pressed in the panel; true: handled, the panel does nothing more.
        virtual bool handleKeyEvent(QKeyEvent *event) = 0;
        // Where the item sits on screen (the panel opens from there); null: nowhere.
        virtual QRect sourceFrameOnScreenForPreviewItem(int index) const = 0;
    };

    static PreviewPanel *sharedPreviewPanel();
    static bool sharedPreviewPanelExists();

    void setDataSource(DataSource *source);
    DataSource *dataSource() const { return m_dataSource; }
    void setDelegate(Delegate *delegate);
    Delegate *delegate() const { return m_delegate; }

    // Reads the items again; the current index stays where it was, within the new count.
    void reloadData();
    int currentPreviewItemIndex() const { return m_index; }
    void setCurrentPreviewItemIndex(int index);
    // The number of items as last read.
    int itemCount() const { return m_count; }

    void makeKeyAndOrderFront();
    // Closes the panel (with its notice).
    void orderOut();

    PreviewView *previewView() const { return m_view; }

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    explicit PreviewPanel(QWidget *parent = nullptr);
    void showCurrent();

    DataSource *m_dataSource = nullptr;
    Delegate *m_delegate = nullptr;
    PreviewView *m_view = nullptr;
    QLabel *m_titleFld = nullptr;
    int m_index = 0;
    int m_count = 0;
};

// Object: the panel.
struct PreviewPanelWillClose : NoPayload
{
    static constexpr QLatin1String kName = noticeName(PreviewPanel::kWillCloseNotification);
};

} // namespace platform
