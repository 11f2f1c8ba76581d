// A label that opens a web address when clicked: hand cursor, underlined, in the highlight
// colour, and purple once an open succeeded. A failed open says so (see web_address.h).
// Screen readers find it as a link whose action opens it (access/window_accessible.h).
#pragma once

#include <QLabel>
#include <QString>

#include "access/window_accessible.h"
#include "platform/boxes.h"
#include "platform/desktop_services.h"

namespace shell {

class UrlLabel : public QLabel, public kxaccess::Link {
    Q_OBJECT
  public:
    explicit UrlLabel(QWidget* parent = nullptr);

    void setUrl(const QString& url) { url_ = url; }
    QString url() const override { return url_; }
    void setDesktopServices(platform::DesktopServices* desktop) { desktop_ = desktop; }
    void setBoxes(platform::Boxes* boxes) { boxes_ = boxes; }
    bool visited() const override { return visited_; }

    // Opens the address, as a click does.
    void open() override;

  protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    void applyColour();

    QString url_;
    platform::DesktopServices* desktop_ = nullptr;
    platform::Boxes* boxes_ = nullptr;
    bool visited_ = false;
};

}  // namespace shell
