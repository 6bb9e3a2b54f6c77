// Test doubles of the wizard's window side: a context whose window primitives write a
// call log, a control that logs and reports its destruction, and a titled owner.
#pragma once

#include "framework/UIFramework.h"

#include <QStringList>
#include <QThread>

#include <memory>
#include <set>
#include <string>

namespace kelvane::test {

// A call log as one line per entry, so that a failed comparison prints readably.
inline std::string Lines(const QStringList& lines)
{
    return lines.join(QLatin1Char('\n')).toStdString();
}

// A titled object standing for a configuration, a mapping or a convert.
class TestOwner : public ITitled {
public:
    explicit TestOwner(QString key) : m_key(std::move(key)) {}
    QString TitleKey() const override { return m_key; }
    QString Title() const override { return m_key; }

private:
    QString m_key;
};

// A step control that logs what the framework asks of it and notes its destruction.
class TestControl : public IUIControl {
public:
    TestControl(QString name, QStringList* log, std::set<QString>* destroyed)
        : m_name(std::move(name)), m_log(log), m_destroyed(destroyed)
    {
    }
    ~TestControl() override
    {
        if (m_destroyed)
            m_destroyed->insert(m_name);
    }
    void LocalizeControl(const QString& module, const QString& section) override
    {
        if (m_log)
            m_log->append(QStringLiteral("Localize:%1/%2").arg(module, section));
    }
    void FillFromSettings(const LineList* nameMapping, const LineList* settings) override
    {
        if (m_log)
            m_log->append(
                QStringLiteral("Fill:%1/%2")
                    .arg(nameMapping ? "mapping" : "none", settings ? "settings" : "none"));
    }

private:
    QString m_name;
    QStringList* m_log;
    std::set<QString>* m_destroyed;
};

// A context whose window primitives write to a call log.
class TestUIContext : public TWizardUIContext {
public:
    QStringList log;
    QStringList texts; // what ShowText showed
    QThread* waitThread = nullptr;
    QThread* hideThread = nullptr;

    void ShowText(const QString& message) override
    {
        texts.append(message);
        log.append(QStringLiteral("ShowText:") + message);
    }
    void ShowNotice(const QString& message) override
    {
        log.append(QStringLiteral("ShowNotice:") + message);
    }
    void ShowWait(const QString& text) override
    {
        waitThread = QThread::currentThread();
        log.append(QStringLiteral("ShowWait:") + text);
    }
    void HideWait() override
    {
        hideThread = QThread::currentThread();
        log.append(QStringLiteral("HideWait"));
    }
    QObject* HelpImage() const override { return nullptr; }
    QObject* DecorationImage() const override { return nullptr; }

    static QString buttonsText(const TWizardButtons& b)
    {
        return QStringLiteral("Buttons:B%1N%2F%3:%4")
            .arg(int(b.BackEnabled))
            .arg(int(b.NextEnabled))
            .arg(int(b.FourthEnabled))
            .arg(b.FourthIsFinish ? "Finish" : "Cancel");
    }

protected:
    void DetachStepControl(IUIFrame& step) override
    {
        log.append(QStringLiteral("Detach:") + step.TitleKey());
    }
    void AttachStepControl(IUIFrame& step) override
    {
        log.append(QStringLiteral("Attach:") + step.TitleKey());
    }
    void ApplyButtons(const TWizardButtons& buttons) override { log.append(buttonsText(buttons)); }
    void CloseMainWindow() override
    {
        log.append(StopRequested() ? QStringLiteral("Close:stop") : QStringLiteral("Close:ask"));
    }
};

// A left panel that logs the group marks.
class TestLeftPanel : public ILeftPanel {
public:
    explicit TestLeftPanel(QStringList* log) : m_log(log) {}
    void ShowRunGroups() override { m_log->append(QStringLiteral("RunGroups")); }
    void ShowSetupGroups() override { m_log->append(QStringLiteral("SetupGroups")); }
    void ShowAllGroups() override { m_log->append(QStringLiteral("AllGroups")); }
    void MarkGroup(int group, const QString& detail) override
    {
        m_log->append(QStringLiteral("Mark:%1:%2").arg(group).arg(detail));
    }

private:
    QStringList* m_log;
};

} // namespace kelvane::test
