#pragma once

#include <QObject>
#include <QPointer>
#include <QPushButton>
#include <QTextBrowser>
#include <QWidget>

class QVBuyBrindleDelegate;

// The panel laid over a result when the companion application is not on
// this computer: a backdrop (vibrantView) and the panel itself (mainView)
// with a sentence whose bracketed words link to the companion's web page,
// a button to that page and one to stay here. Both buttons ask the delegate
// to remove the panel. The content pane places the two views. Main thread.
class QVBuyBrindleCntrl : public QObject
{
    Q_OBJECT
public:
    explicit QVBuyBrindleCntrl(QVBuyBrindleDelegate *delegate, QObject *parent = nullptr);
    ~QVBuyBrindleCntrl() override;

    // The companion's web page ("brindle_page").
    static QString link();

    QWidget *vibrantView() const { return m_vibrantView; }
    QWidget *mainView() const { return m_mainView; }
    QTextBrowser *dowloadFld() const { return m_dowloadFld; }
    QPushButton *webSiteBtn() const { return m_webSiteBtn; }
    QPushButton *useVelmoraBtn() const { return m_useVelmoraBtn; }

    void webSiteAction();
    void useVelmoraAction();
    // The sentence with its bracketed part made a link to link(), the
    // brackets taken out; without both brackets it stays plain text.
    void adjustDownloadString(const QString &sentence);
    // Only https: and mailto: links of our own texts are opened.
    static bool openOwnLink(const QUrl &url);

private:
    QVBuyBrindleDelegate *m_delegate;
    QPointer<QWidget> m_vibrantView;
    QPointer<QWidget> m_mainView;
    QPointer<QTextBrowser> m_dowloadFld;
    QPointer<QPushButton> m_webSiteBtn;
    QPointer<QPushButton> m_useVelmoraBtn;
};
