#pragma once

class QCoreApplication;

// Qt's own Italian texts (standard buttons, the editors' context menus) from the translations
// installed with Qt, so that the dialogs and menus Qt draws read Italian like the rest.
class QtTranslations
{
public:
    // False when the translation file is missing; the texts then stay English.
    static bool install(QCoreApplication &app);
};
