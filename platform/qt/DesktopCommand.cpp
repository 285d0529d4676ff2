#include "DesktopCommand.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTimer>
#include <memory>

namespace tavimo {

void DesktopCommand::run(const QString& program, const QStringList& arguments, Completion done) {
  // Owned by the application, not by whoever asked: the helper may well outlive the menu
  // or dialog it was started from. It goes when it ends.
  auto* process = new QProcess(QCoreApplication::instance());
  process->setProgram(program);
  process->setArguments(arguments);
  // The helper's messages go where ours go; it reads nothing from us.
  process->setProcessChannelMode(QProcess::ForwardedChannels);
  process->setStandardInputFile(QProcess::nullDevice());

  auto pending = std::make_shared<Completion>(std::move(done));
  const auto report = [pending](Outcome outcome) {
    if (!*pending) return;
    const Completion done = std::move(*pending);
    *pending = nullptr;
    done(outcome);
  };
  auto* settle = new QTimer(process);
  settle->setSingleShot(true);
  settle->setInterval(kSettleMilliseconds);
  QObject::connect(settle, &QTimer::timeout, process, [report] { report({true, -1}); });
  QObject::connect(process, &QProcess::errorOccurred, process, [process, report](QProcess::ProcessError error) {
    if (error != QProcess::FailedToStart) return;
    report({false, -1});
    process->deleteLater();
  });
  QObject::connect(process, &QProcess::finished, process, [process, report](int exitCode, QProcess::ExitStatus status) {
    const int code = status == QProcess::NormalExit ? exitCode : -1;
    report({code == 0, code});
    process->deleteLater();
  });
  settle->start();
  process->start();
}

QString DesktopCommand::explainStatus(int exitCode, const QString& program) {
  // The exit statuses every xdg-utils helper shares.
  switch (exitCode) {
    case 1:
      return QStringLiteral("it did not understand its arguments");
    case 2:
      return QStringLiteral("a file it was given does not exist");
    case 3:
      return QStringLiteral("no %1 was found").arg(program);
    case 4:
      return QStringLiteral("the %1 reported a failure").arg(program);
    case 5:
      return QStringLiteral("it may not read a file it was given");
    case -1:
      return QStringLiteral("it could not be run");
    default:
      return QStringLiteral("it ended with status %1").arg(exitCode);
  }
}

}  // namespace tavimo
