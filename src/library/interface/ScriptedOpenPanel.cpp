/*
 * Stands in for an open panel by replaying scripted answers and logging calls into a shared list.
 * The factory takes one answer and adds one record for each panel, which then finds its record by
 * index. Running it modally or finishing its sheet marks the panel as answered, and before that
 * urls() gives nothing.
 */
#include "library/interface/ScriptedOpenPanel.h"

OpenPanelFactory ScriptedOpenPanel::factory(std::shared_ptr<std::deque<Answer>> script,
                                            std::shared_ptr<std::vector<Record>> records, bool holdSheets)
{
    return [script, records, holdSheets]() -> std::shared_ptr<OpenPanel> {
        Answer answer;
        if (script && !script->empty()) {
            answer = script->front();
            script->pop_front();
        }
        // The panel keeps an index, not a reference, because a later push_back may move the
        // records. Unlike script, records must not be null.
        records->push_back(Record());
        return std::make_shared<ScriptedOpenPanel>(answer, records, records->size() - 1, holdSheets);
    };
}

ScriptedOpenPanel::ScriptedOpenPanel(Answer answer, std::shared_ptr<std::vector<Record>> records, size_t index,
                                     bool holdSheet)
    : m_answer(std::move(answer)), m_records(std::move(records)), m_index(index), m_holdSheet(holdSheet)
{
}

void ScriptedOpenPanel::setOptions(const OpenPanelOptions &options)
{
    record().options = options;
    record().events.append(QStringLiteral("setOptions"));
}

int ScriptedOpenPanel::runModal()
{
    record().ranModal = true;
    record().events.append(QStringLiteral("runModal"));
    m_answered = true;
    return m_answer.response;
}

void ScriptedOpenPanel::beginSheet(QWidget *window, Completion completion)
{
    record().ranAsSheet = true;
    record().sheetWindow = window;
    record().events.append(QStringLiteral("beginSheet"));
    m_completion = std::move(completion);
    // When not held, the completion runs before beginSheet returns.
    if (!m_holdSheet)
        finishSheet();
}

bool ScriptedOpenPanel::finishSheet()
{
    if (!m_completion)
        return false;
    m_answered = true;
    // Moved out first: the completion may drop the last reference to this panel.
    Completion completion = std::move(m_completion);
    // A move need not leave the source empty, and the test above relies on an empty completion to
    // answer false the second time.
    m_completion = nullptr;
    completion(m_answer.response);
    return true;
}

void ScriptedOpenPanel::orderOut()
{
    record().orderedOut = true;
    record().events.append(QStringLiteral("orderOut"));
}

QList<QUrl> ScriptedOpenPanel::urls() const
{
    (*m_records)[m_index].events.append(QStringLiteral("urls"));
    if (!m_answered || m_answer.response != kOpenPanelOKResponse)
        return {};
    return m_answer.urls;
}
