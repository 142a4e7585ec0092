#pragma once

#include "app/commercial/QVWebPromoView.h"

#include <QPointer>

#include <memory>

class QWebEngineView;

// The web information window's page view on the web engine: an
// off-the-record profile that keeps no cache, cookies or history, a page
// that asks the navigation policy before every navigation, and nothing the
// page's script could use to reach past its own site: no new windows, no
// local files, no clipboard, no plugins, no downloads, no permissions, no
// certificate exceptions.
class QVWebEngineView : public QVWebPromoView
{
public:
    QVWebEngineView();
    ~QVWebEngineView() override;

    QWidget *widget() override;
    void load(const QUrl &url) override;

    // The factory QVWebPromo takes.
    static std::unique_ptr<QVWebPromoView> make();
    // The engine shares its GL contexts; call before the QApplication is made.
    static void prepareApplication();

    QWebEngineView *engineView() const;

private:
    QPointer<QWebEngineView> m_view;
};
