#include "platform/ui/HelpWindow.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QRegularExpression>
#include <QSplitter>
#include <QTextDocumentFragment>
#include <QVBoxLayout>

namespace platform::ui {

namespace {

const QString kScheme = QStringLiteral("chm");
constexpr int kTopicRole = Qt::UserRole;

QUrl TopicUrl(const QString& topic) {
    QUrl url;
    url.setScheme(kScheme);
    url.setPath(topic.startsWith(u'/') ? topic : u'/' + topic);
    return url;
}

// A page viewer whose pages, style sheets and pictures come out of the help file.
class ChmBrowser : public QTextBrowser {
public:
    ChmBrowser(const ChmFile& chm, QWidget* parent) : QTextBrowser(parent), m_chm(chm) {}

    QVariant loadResource(int type, const QUrl& name) override {
        if (name.scheme() != kScheme) return QTextBrowser::loadResource(type, name);
        const QByteArray data = m_chm.Read(name.path());
        // A contents entry or a link to a page the file lacks says so rather than showing nothing.
        if (data.isEmpty() && type == QTextDocument::HtmlResource)
            return QStringLiteral("<p>The page %1 is missing from this help file.</p>").arg(name.path().toHtmlEscaped());
        return data;
    }

private:
    const ChmFile& m_chm;
};

// A text of the table of contents with its character references resolved.
QString PlainText(const QString& html) { return QTextDocumentFragment::fromHtml(html).toPlainText(); }

}  // namespace

HelpWindow::HelpWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("HelpWindow"));
    // A help window left open never keeps the program running.
    setAttribute(Qt::WA_QuitOnClose, false);
    m_contents = new QTreeWidget;
    m_contents->setObjectName(QStringLiteral("HelpContents"));
    m_contents->setHeaderHidden(true);
    m_browser = new ChmBrowser(m_chm, nullptr);
    m_browser->setObjectName(QStringLiteral("HelpPage"));
    auto* splitter = new QSplitter;
    splitter->addWidget(m_contents);
    splitter->addWidget(m_browser);
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({220, 580});
    // Back and Forward, as in every help viewer (also Alt+Left and Alt+Right in the page).
    m_back = new QToolButton;
    m_back->setObjectName(QStringLiteral("HelpBack"));
    m_back->setText(QStringLiteral("Back"));
    m_back->setEnabled(false);
    m_forward = new QToolButton;
    m_forward->setObjectName(QStringLiteral("HelpForward"));
    m_forward->setText(QStringLiteral("Forward"));
    m_forward->setEnabled(false);
    connect(m_back, &QToolButton::clicked, m_browser, &QTextBrowser::backward);
    connect(m_forward, &QToolButton::clicked, m_browser, &QTextBrowser::forward);
    connect(m_browser, &QTextBrowser::backwardAvailable, m_back, &QToolButton::setEnabled);
    connect(m_browser, &QTextBrowser::forwardAvailable, m_forward, &QToolButton::setEnabled);
    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(4, 4, 4, 0);
    buttons->addWidget(m_back);
    buttons->addWidget(m_forward);
    buttons->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(buttons);
    layout->addWidget(splitter, 1);

    // A click can also activate the item (on a single or the second click, by the desktop's
    // style): the page it has just shown is not loaded again.
    connect(m_contents, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem* item) {
        const QString topic = item->data(0, kTopicRole).toString();
        if (topic != Topic()) ShowTopic(topic);
    });
    connect(m_contents, &QTreeWidget::itemClicked, this,
            [this](QTreeWidgetItem* item) { ShowTopic(item->data(0, kTopicRole).toString()); });
    connect(m_browser, &QTextBrowser::sourceChanged, this, [this](const QUrl& url) { MarkTopic(url.path()); });
}

bool HelpWindow::Load(const QString& helpFile) {
    const QString path = QFileInfo(helpFile).absoluteFilePath();
    if (m_chm.IsOpen() && path == m_helpFile) return true;
    m_helpFile.clear();
    m_contents->clear();
    m_browser->clear();
    m_browser->clearHistory();
    if (!m_chm.Open(path)) return false;
    m_helpFile = path;
    setWindowTitle(m_chm.Title());
    FillContents();
    return true;
}

void HelpWindow::ShowTopic(const QString& topic) {
    if (topic.isEmpty()) return;
    const QUrl url = TopicUrl(topic);
    if (m_browser->source() == url) m_browser->reload();
    else m_browser->setSource(url, QTextDocument::HtmlResource);
}

QString HelpWindow::Topic() const { return m_browser->source().path(); }

// The table of contents is a page of nested lists; each entry an object of the type
// "text/sitemap" with the parameters "Name" (its text) and "Local" (its page).
void HelpWindow::FillContents() {
    const QString sitemap = QString::fromUtf8(m_chm.Read(m_chm.ContentsFile()));
    static const QRegularExpression tag(QStringLiteral(R"(<\s*(/?)\s*(ul|object|param)\b([^>]*)>)"),
                                        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression attribute(QStringLiteral(R"re((\w+)\s*=\s*"([^"]*)")re"));
    QList<QTreeWidgetItem*> parents;  // the entry that each open list belongs to
    QTreeWidgetItem* last = nullptr;
    QString name;
    QString local;
    for (auto match = tag.globalMatch(sitemap); match.hasNext();) {
        const auto m = match.next();
        const bool closing = !m.captured(1).isEmpty();
        const QString kind = m.captured(2).toLower();
        if (kind == u"ul") {
            if (closing && !parents.isEmpty()) parents.removeLast();
            else if (!closing) parents.append(last);
        } else if (kind == u"object" && !closing) {
            name.clear();
            local.clear();
        } else if (kind == u"param") {
            QString paramName;
            QString value;
            for (auto a = attribute.globalMatch(m.captured(3)); a.hasNext();) {
                const auto am = a.next();
                if (am.captured(1).compare(u"name", Qt::CaseInsensitive) == 0) paramName = am.captured(2);
                else if (am.captured(1).compare(u"value", Qt::CaseInsensitive) == 0) value = PlainText(am.captured(2));
            }
            if (paramName.compare(u"Name", Qt::CaseInsensitive) == 0) name = value;
            else if (paramName.compare(u"Local", Qt::CaseInsensitive) == 0) local = value;
        } else if (kind == u"object" && closing) {
            QTreeWidgetItem* parent = parents.isEmpty() ? nullptr : parents.last();
            last = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(m_contents);
            last->setText(0, name);
            last->setData(0, kTopicRole, local.isEmpty() ? QString() : TopicUrl(local).path());
        }
    }
    m_contents->expandAll();
}

void HelpWindow::MarkTopic(const QString& topic) {
    for (QTreeWidgetItemIterator it(m_contents); *it; ++it) {
        if ((*it)->data(0, kTopicRole).toString() == topic) {
            m_contents->setCurrentItem(*it);
            return;
        }
    }
    m_contents->clearSelection();
}

}  // namespace platform::ui
