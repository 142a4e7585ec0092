#pragma once

#include "library/interface/OpenPanel.h"

#include <QPointer>
#include <QWidget>

#include <deque>

// An open panel for tests: records how it was set up and run, and answers the
// scripted response and URLs. A sheet answers at once unless held, in which
// case finishSheet() answers it.
class ScriptedOpenPanel : public OpenPanel
{
public:
    struct Answer
    {
        int response = kOpenPanelCancelResponse;
        QList<QUrl> urls;
    };

    // What one panel saw.
    struct Record
    {
        OpenPanelOptions options;
        bool ranModal = false;
        bool ranAsSheet = false;
        QPointer<QWidget> sheetWindow;
        bool orderedOut = false;
        // "setOptions", "runModal", "beginSheet", "orderOut", "urls" in order.
        QStringList events;
    };

    // A factory whose panels answer from script (cancel once it is empty) and
    // write what they saw into records, one entry per panel.
    static OpenPanelFactory factory(std::shared_ptr<std::deque<Answer>> script,
                                    std::shared_ptr<std::vector<Record>> records, bool holdSheets = false);

    ScriptedOpenPanel(Answer answer, std::shared_ptr<std::vector<Record>> records, size_t index, bool holdSheet);

    void setOptions(const OpenPanelOptions &options) override;
    int runModal() override;
    void beginSheet(QWidget *window, Completion completion) override;
    void orderOut() override;
    QList<QUrl> urls() const override;

    // A held sheet: answers it now. Answers whether one was waiting.
    bool finishSheet();

private:
    Record &record() { return (*m_records)[m_index]; }

    Answer m_answer;
    std::shared_ptr<std::vector<Record>> m_records;
    size_t m_index;
    bool m_holdSheet;
    bool m_answered = false;
    Completion m_completion;
};
