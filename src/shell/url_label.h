// A label that opens a web address when clicked: hand cursor, underlined, in the highlight
// colour, and purple once an open succeeded.
#pragma once

#include <QLabel>
#include <QString>

#include "platform/desktop_services.h"

namespace shell {

class UrlLabel : public QLabel {
    Q_OBJECT
  public:
    explicit UrlLabel(QWidget* parent = nullptr);

    void setUrl(const QString& url) { url_ = url; }
    void setDesktopServices(platform::DesktopServices* desktop) { desktop_ = desktop; }
    bool visited() const { return visited_; }

  protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    void applyColour();

    QString url_;
    platform::DesktopServices* desktop_ = nullptr;
    bool visited_ = false;
};

}  // namespace shell
