/*
 * Picks a frame's caption and minimum size from fragments found in the module name, and holds the
 * pages its owner adds. The constructor drops the tabs that come with the form and applies the
 * look; the owner then calls addTab for each page and showFirstTab after them. Leaving only hides
 * the frame, so its pages live on until it is destroyed.
 */
#include "modulview.h"
#include "ui_modulview.h"

#include "wheelguard.h"

namespace {
struct LookRule
{
    const char *fragment;   // null: every name
    const char *caption;
    int minimumWidth;
    int minimumHeight;      // 0: leaves the height as it is
};

// Every rule whose fragment the name holds applies, in this order: a later
// one overrides the caption and width of an earlier one.
const LookRule LookRules[] = {
    {nullptr, "Модуль ввода/вывода", 550, 0},
    {"DO", "Модуль дискретных выходов", 480, 0},
    {"DI", "Модуль дискретного ввода", 500, 0},
    {"AI", "Модуль аналоговых входов", 600, 600},
    {"TI", "Модуль аналогового ввода сигналов термопар", 600, 550},
    {"RTD", "Mодуль аналогового ввода сигналов термосопротивлений", 580, 0},
    {"AO", "Модуль аналогового вывода", 600, 0},
    {"SG", "Модуль ввода сигналов тензодатчиков", 600, 0},
    {"2C", "Модуль счетчиков", 640, 0},
    {"4C", "Модуль счетчиков", 550, 0},
    {"8D2R20", "Комбинированный модуль", 640, 0},
};
} // namespace

// The order of the table decides, not the order within the name, and the match is case-sensitive.
// "8DI 4DO" meets the "DO" rule (480) and then "DI" (500), so it ends with the discrete input
// caption and width 500.
ModulViewLook modulViewLook(const QString &name)
{
    ModulViewLook look;
    for (const LookRule &rule : LookRules) {
        if (rule.fragment && !name.contains(QLatin1String(rule.fragment)))
            continue;
        look.caption = QString::fromUtf8(rule.caption);
        look.minimumWidth = rule.minimumWidth;
        // A zero must not erase a height set earlier: a name with both "AI" and "AO" keeps the 600
        // of "AI".
        if (rule.minimumHeight)
            look.minimumHeight = rule.minimumHeight;
    }
    return look;
}

ModulView::ModulView(const QString &name, QWidget *parent)
    : QDialog(parent)
    , ui(new Ui::ModulView)
    , modulName(name)
{
    ui->setupUi(this);
    setWindowTitle(modulName);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint);
    // Each removal shifts the remaining tabs down, so index 0 is taken until none is left.
    // removeTab only detaches the page, hence the delete.
    while (ui->tabWidget->count() > 0) {
        QWidget *placeholder = ui->tabWidget->widget(0);
        ui->tabWidget->removeTab(0);
        delete placeholder;
    }
    ui->btExit->setFocusPolicy(Qt::NoFocus);
    beginSetup();
}

ModulView::~ModulView()
{
    delete ui;
}

void ModulView::beginSetup()
{
    const ModulViewLook look = modulViewLook(modulName);
    ui->labModul->setText(look.caption);
    setMinimumWidth(look.minimumWidth);
    if (look.minimumHeight)
        setMinimumHeight(look.minimumHeight);
}

void ModulView::addTab(QWidget *page, const QString &label)
{
    // Scrolling the frame changes no combo or spin box of a page.
    WheelGuard::guard(page);
    ui->tabWidget->addTab(page, label);
}

void ModulView::showFirstTab()
{
    if (ui->tabWidget->count() > 0)
        ui->tabWidget->setCurrentIndex(0);
}

// setupUi connects on_<object>_<signal> slots by object name, so renaming the button or this slot
// silently breaks the link.
void ModulView::on_btExit_clicked()
{
    hide();
}

void ModulView::on_btReconnect_clicked()
{
    emit reconnect();
}
