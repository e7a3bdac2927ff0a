#pragma once

class QCoreApplication;

// Gives Qt's own texts (the buttons of standard dialogs, the file dialogs,
// the print preview) in Russian, like the rest of the program: loads Qt's
// Russian catalogue from the folder Qt keeps its translations in. The
// program's own texts are not translated. Returns false, and leaves Qt's
// texts in English, when the catalogue is not installed.
bool installQtTranslations(QCoreApplication *app);
