#pragma once

#include <QLabel>
#include <QPushButton>
#include "app/settings/QVSettingsPaneCntrl.h"

#include <QPointer>
#include <QTimer>

#include <atomic>
#include <memory>

// The Info pane (tag 1): the source's eight figures, the index status, what
// the last full index left out, and the index button (re-index, or stop a full index). The switch and index
// flags are observed (announced on any thread; each only marks the pane
// dirty, and one refresh on the main thread follows). The figures are read
// while the pane can be seen, at most every kRefreshMilliseconds, and shown
// when they changed: a busy indexer's setter calls cost nothing more, and
// the last values are always the ones shown.
class QVInfoPaneCntrl : public QVSettingsPaneCntrl
{
    Q_OBJECT
public:
    static constexpr int kRefreshMilliseconds = 100;

    static std::unique_ptr<QVSettingsPaneCntrl> paneWithDictionary(const QVariantMap &dict);
    ~QVInfoPaneCntrl() override;

    void initializeViewWithDictionary(const QVariantMap &dict) override;
    void reindexAction();

    // The controls, for tests and the accordion (null before installation).
    QWidget *mainView() const { return m_mainView; }
    QLabel *itemsCountFld() const { return m_itemsCountFld; }
    QLabel *itemsSizeFld() const { return m_itemsSizeFld; }
    QLabel *duplicatesCountFld() const { return m_duplicatesCountFld; }
    QLabel *duplicatesSizeFld() const { return m_duplicatesSizeFld; }
    QLabel *hiddenDupesCountFld() const { return m_hiddenDupesCountFld; }
    QLabel *hiddenDupesSizeFld() const { return m_hiddenDupesSizeFld; }
    QLabel *fileIndexSize() const { return m_fileIndexSize; }
    QLabel *fileIndexDateModifiedFld() const { return m_fileIndexDateModifiedFld; }
    QLabel *indexDateFld() const { return m_indexDateFld; }
    // What the last full index left out; hidden while nothing was.
    QLabel *leftOutFld() const { return m_leftOutFld; }
    QPushButton *indexBtn() const { return m_indexBtn; }
    bool alredyUpdated() const { return m_alredyUpdated; }
    // Refreshes run so far (each reads every field once).
    quint64 refreshCount() const { return m_refreshCount; }

    // Sets every field and the button from the record now.
    void setInfo();

protected:
    void viewVisibilityChanged(bool inView) override;

private:
    struct Figures
    {
        quint64 size, dupeSize, itemsCount, dupesCount, indexFileSize, hiddenDupeSize, hiddenDupesCount;
        double indexLastUpdatedDate;
        bool operator==(const Figures &) const = default;
    };
    Figures currentFigures() const;
    bool figuresChanged() const;
    explicit QVInfoPaneCntrl(const QVariantMap &dict);
    void buildView();
    void observe();
    void updateIndexState();
    void updateLeftOut();

    struct Shared
    {
        std::atomic<bool> dirty{false};
    };
    std::shared_ptr<Shared> m_shared = std::make_shared<Shared>();
    QTimer m_refreshTimer;
    QTimer m_figuresTimer;
    Figures m_shownFigures{};
    QPointer<QWidget> m_mainView;
    QPointer<QLabel> m_itemsCountFld;
    QPointer<QLabel> m_itemsSizeFld;
    QPointer<QLabel> m_duplicatesCountFld;
    QPointer<QLabel> m_duplicatesSizeFld;
    QPointer<QLabel> m_hiddenDupesCountFld;
    QPointer<QLabel> m_hiddenDupesSizeFld;
    QPointer<QLabel> m_fileIndexSize;
    QPointer<QLabel> m_fileIndexDateModifiedFld;
    QPointer<QLabel> m_indexDateFld;
    QPointer<QLabel> m_leftOutTitle;
    QPointer<QLabel> m_leftOutFld;
    QPointer<QPushButton> m_indexBtn;
    bool m_alredyUpdated = false;
    bool m_statusSaysStopped = false; // the status reads "stopped" or "not indexed"
    quint64 m_refreshCount = 0;
};
