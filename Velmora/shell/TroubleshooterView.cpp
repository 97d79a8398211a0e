/*
 * Builds the troubleshooter window and keeps its search field, symptom tree and detail page in
 * step with two pieces of state, search_ and selection_. A changed search refilters the tree and
 * leaves the detail alone; a choice in the tree redraws only the detail; setSelection redraws
 * both. Rows carry a symptom's id rather than a pointer, and selectedSymptom looks that id up in
 * the built-in table. Filling the tree can raise selection signals of its own, so rebuilding_
 * marks that time and listSelectionChanged ignores them.
 */
#include "shell/TroubleshooterView.h"

#include "viewstate/Preferences.h"
#include "widgets/FormSection.h"
#include "widgets/GroupedForm.h"
#include "widgets/Symbols.h"
#include "widgets/TextStyle.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace velmora {

namespace {

// Symptom rows store their id under this role and listSelectionChanged reads it back. Group
// headers store nothing here, which is why they must stay unselectable.
constexpr int symptomIDRole = Qt::UserRole;

// Spaces and tabs only: a line break typed into the field is part of the search.
QString trimmedHorizontally(const QString& text) {
    // Separator_Space also covers non-breaking and other wide or narrow spaces, but not the tab,
    // which Unicode counts as a control character.
    auto horizontal = [](QChar c) {
        return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
    };
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && horizontal(text.at(start)))
        ++start;
    while (end > start && horizontal(text.at(end - 1)))
        --end;
    // For two spaces, "zone" and a tab, start stops at 2 and end at 6, so mid(2, 4) gives "zone".
    // Blank input makes start meet end and gives an empty string, which shownGroups takes as no
    // search.
    return text.mid(start, end - start);
}

// Placeholder page for when no symptom is selected. It is made without a parent; the stacked
// widget takes ownership when the constructor adds it. The stretches above and below keep the icon
// and title in the middle.
QWidget* unavailableView() {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->addStretch(1);
    auto* icon = new QLabel;
    icon->setPixmap(symbolIcon(QStringLiteral("questionmark.circle")).pixmap(48, 48));
    icon->setAlignment(Qt::AlignCenter);
    layout->addWidget(icon);
    auto* title = new QLabel(QStringLiteral("Pick what the camera is doing"));
    title->setObjectName(QStringLiteral("unavailableTitle"));
    title->setAlignment(Qt::AlignCenter);
    QFont font = headlineFont();
    // The same factor as for the detail title, so a 10 point headline becomes 13 points on both
    // pages.
    font.setPointSizeF(font.pointSizeF() * 1.3);
    title->setFont(font);
    layout->addWidget(title);
    layout->addStretch(1);
    return page;
}

// Builds one row for a fix: its number, three stacked texts and, if the fix names an inspector
// tab, a button that calls show with it. The row has no parent yet, so the caller has to place it
// in a section. The owner is the context of the button's connection, which ends when the owner is
// destroyed.
QWidget* fixRow(int number, const Fix& fix, QWidget* owner, std::function<void(InspectorTab)> show) {
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("fixRow"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 2, 0, 2);
    layout->setSpacing(10);

    auto* numberLabel = new QLabel(QString::number(number));
    numberLabel->setObjectName(QStringLiteral("fixNumber"));
    numberLabel->setFont(monospacedDigitFont(numberLabel->font()));
    numberLabel->setFixedWidth(14);
    numberLabel->setAlignment(Qt::AlignLeading | Qt::AlignTop);
    setSecondaryStyle(numberLabel);
    layout->addWidget(numberLabel, 0, Qt::AlignTop);

    auto* stack = new QVBoxLayout;
    stack->setSpacing(2);
    // This label is rich text, so both values are escaped: "Gain < 1" would otherwise be read as
    // markup. Passing them in a single arg call also keeps a "%2" inside the verb from being
    // replaced.
    auto* action =
        new QLabel(QStringLiteral("<b>%1</b> %2").arg(fix.verb.toHtmlEscaped(), fix.setting.toHtmlEscaped()));
    action->setObjectName(QStringLiteral("fixAction"));
    action->setTextFormat(Qt::RichText);
    action->setWordWrap(true);
    auto* note = plainLabel(fix.note);
    note->setObjectName(QStringLiteral("fixNote"));
    setSecondaryStyle(note);
    auto* place = plainLabel(fix.place);
    place->setObjectName(QStringLiteral("fixPlace"));
    place->setFont(captionFont());
    setTertiaryStyle(place);
    stack->addWidget(action);
    stack->addWidget(note);
    stack->addWidget(place);
    layout->addLayout(stack, 1);

    if (fix.tab) {
        auto* button = new QPushButton(QStringLiteral("Show"));
        button->setObjectName(QStringLiteral("showButton"));
        button->setToolTip(
            QStringLiteral("Brings the main window forward on the %1 dials.").arg(title(*fix.tab)));
        // The tab is copied so that the click handler does not depend on the fix reference after
        // this function returns.
        const InspectorTab tab = *fix.tab;
        QObject::connect(button, &QPushButton::clicked, owner, [show, tab] { show(tab); });
        layout->addWidget(button, 0, Qt::AlignTop);
    }
    return row;
}

} // namespace

// Creates every widget before connecting signals and filling them, because rebuildList and
// rebuildDetail use the widget pointers without checking them. The closing two calls show the
// initial selection_, so no signal is needed for the first display.
TroubleshooterView::TroubleshooterView(OpenWindow openWindow, Preferences* preferences, QWidget* parent)
    : QWidget(parent), openWindow_(std::move(openWindow)),
      preferences_(preferences ? preferences : &Preferences::shared()) {
    setMinimumSize(640, 380);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* splitter = new QSplitter(Qt::Horizontal, this);
    splitter->setChildrenCollapsible(false);
    layout->addWidget(splitter);

    // Sidebar.
    auto* sidebar = new QWidget;
    sidebar->setMinimumWidth(260);
    auto* sidebarLayout = new QVBoxLayout(sidebar);
    sidebarLayout->setContentsMargins(8, 8, 0, 8);
    searchField_ = new QLineEdit;
    searchField_->setObjectName(QStringLiteral("search"));
    searchField_->setPlaceholderText(QStringLiteral("Search: overshoots, jitter, zone"));
    searchField_->setClearButtonEnabled(true);
    sidebarLayout->addWidget(searchField_);
    list_ = new QTreeWidget;
    list_->setObjectName(QStringLiteral("symptoms"));
    list_->setHeaderHidden(true);
    list_->setRootIsDecorated(false);
    // The user can't fold or unfold groups, so rebuildList has to expand them itself.
    list_->setItemsExpandable(false);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setFrameShape(QFrame::NoFrame);
    sidebarLayout->addWidget(list_);
    splitter->addWidget(sidebar);

    // Detail.
    detail_ = new QStackedWidget;
    detail_->setObjectName(QStringLiteral("symptomDetail"));
    // The order of the pages matters: rebuildDetail switches by index, with 0 for this placeholder
    // and 1 for the symptom page added below.
    detail_->addWidget(unavailableView());
    auto* page = new QWidget;
    auto* pageLayout = new QVBoxLayout(page);
    pageLayout->setContentsMargins(0, 12, 0, 0);
    detailTitle_ = new QLabel;
    detailTitle_->setObjectName(QStringLiteral("detailTitle"));
    detailTitle_->setTextFormat(Qt::PlainText);
    detailTitle_->setContentsMargins(20, 0, 20, 0);
    QFont titleFont = headlineFont();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.3);
    detailTitle_->setFont(titleFont);
    pageLayout->addWidget(detailTitle_);
    auto* form = new GroupedForm;
    FormSection* whySection = form->addSection();
    why_ = plainLabel(QString());
    why_->setObjectName(QStringLiteral("why"));
    setSecondaryStyle(why_);
    whySection->addRow(why_);
    fixesSection_ = form->addSection(QStringLiteral("Change these, in this order"));
    pageLayout->addWidget(form, 1);
    detail_->addWidget(page);
    splitter->addWidget(detail_);
    // Extra width goes to the detail pane; the sidebar has stretch factor 0 and keeps its width
    // when the window grows.
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({300, 520});

    connect(searchField_, &QLineEdit::textChanged, this, &TroubleshooterView::setSearch);
    connect(list_, &QTreeWidget::itemSelectionChanged, this, &TroubleshooterView::listSelectionChanged);
    rebuildList();
    rebuildDetail();
}

// An id that is not in the table is accepted: no row gets selected and the detail shows the
// placeholder. An empty optional has the same effect.
void TroubleshooterView::setSelection(std::optional<QString> id) {
    if (selection_ == id)
        return;
    selection_ = std::move(id);
    rebuildList();
    rebuildDetail();
}

void TroubleshooterView::setSearch(const QString& text) {
    if (search_ == text)
        return;
    // Stored before the field is updated, because setText emits textChanged, which calls this
    // method again. That inner call then finds the text unchanged and returns, so the list is
    // rebuilt once.
    search_ = text;
    if (searchField_->text() != text)
        searchField_->setText(text);
    rebuildList();
}

// Returns copies, filtered by a case-insensitive match in the title or the cause; the texts of the
// fixes are not searched. Groups and symptoms keep the table's order, and a group without a match
// is left out so that no bare header appears.
std::vector<SymptomGroup> TroubleshooterView::shownGroups() const {
    const QString needle = trimmedHorizontally(search_);
    if (needle.isEmpty())
        return symptomGroups();
    std::vector<SymptomGroup> shown;
    for (const SymptomGroup& group : symptomGroups()) {
        SymptomGroup kept{group.id, {}};
        for (const Symptom& symptom : group.symptoms) {
            if (symptom.title.contains(needle, Qt::CaseInsensitive) ||
                symptom.why.contains(needle, Qt::CaseInsensitive))
                kept.symptoms.push_back(symptom);
        }
        if (!kept.symptoms.empty())
            shown.push_back(std::move(kept));
    }
    return shown;
}

// The pointer leads into the table that lives as long as the program, so it stays valid after the
// selection changes. Searching the whole table, not shownGroups, lets the detail survive a search
// that hides its row.
const Symptom* TroubleshooterView::selectedSymptom() const {
    if (!selection_)
        return nullptr;
    for (const SymptomGroup& group : symptomGroups()) {
        for (const Symptom& symptom : group.symptoms) {
            if (symptom.id == *selection_)
                return &symptom;
        }
    }
    return nullptr;
}

void TroubleshooterView::showInMainWindow(InspectorTab tab) {
    // The preferences are written before the window is opened, so that a window created by the
    // call can already read them. With an empty openWindow_ only the preferences change.
    preferences_->setInspectorTab(rawValue(tab));
    preferences_->setShowInspector(true);
    if (openWindow_)
        openWindow_(QStringLiteral("main"));
}

void TroubleshooterView::rebuildList() {
    rebuilding_ = true;
    list_->clear();
    QTreeWidgetItem* selected = nullptr;
    for (const SymptomGroup& group : shownGroups()) {
        auto* header = new QTreeWidgetItem(list_, {group.id});
        // Enabled without selectable: a header can't become the chosen item, which would otherwise
        // yield an empty id.
        header->setFlags(Qt::ItemIsEnabled);
        QFont font = header->font(0);
        font.setWeight(QFont::DemiBold);
        header->setFont(0, font);
        header->setForeground(0, secondaryTextColor(palette()));
        for (const Symptom& symptom : group.symptoms) {
            auto* row = new QTreeWidgetItem(header, {symptom.title});
            row->setData(0, symptomIDRole, symptom.id);
            row->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            if (selection_ && symptom.id == *selection_)
                selected = row;
        }
    }
    // New items start collapsed and the user has no way to open them, so this is needed after each
    // refill.
    list_->expandAll();
    // Null when nothing is selected or the search hides the symptom. The tree then shows no choice
    // while selection_ keeps its value, and the row is marked again once a later search lists it.
    if (selected) {
        list_->setCurrentItem(selected);
        selected->setSelected(true);
    }
    rebuilding_ = false;
}

void TroubleshooterView::listSelectionChanged() {
    if (rebuilding_)
        return;
    // No selected row leaves chosen empty, which brings back the placeholder. The tree is not
    // rebuilt here: it already shows the choice, and its items should not be deleted while it is
    // reporting a change.
    const auto items = list_->selectedItems();
    std::optional<QString> chosen;
    if (!items.isEmpty())
        chosen = items.front()->data(0, symptomIDRole).toString();
    // A row hidden by the search keeps its symptom in the detail; only a choice in the list, or
    // clearing the choice, changes it.
    if (chosen == selection_)
        return;
    selection_ = std::move(chosen);
    rebuildDetail();
}

void TroubleshooterView::rebuildDetail() {
    const Symptom* symptom = selectedSymptom();
    if (!symptom) {
        detail_->setCurrentIndex(0);
        return;
    }
    detailTitle_->setText(symptom->title);
    why_->setText(symptom->why);
    // The rows of the previous symptom must go first, or the new fixes would be added below them.
    // Numbering restarts at 1 for each symptom.
    fixesSection_->clearRows();
    int number = 0;
    for (const Fix& fix : symptom->fixes)
        fixesSection_->addRow(
            fixRow(++number, fix, this, [this](InspectorTab tab) { showInMainWindow(tab); }));
    detail_->setCurrentIndex(1);
}

} // namespace velmora
