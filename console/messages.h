// SPDX-License-Identifier: MIT
#ifndef VELMORA_CONSOLE_MESSAGES_H_
#define VELMORA_CONSOLE_MESSAGES_H_

// Every text that the console program prints. They are Spanish without
// accents, so that every console shows them alike whatever its code page.

#ifndef VELMORA_VERSION
#error "VELMORA_VERSION comes from the build: project() in CMakeLists.txt"
#endif

inline constexpr char USAGE_TEXT[] =
    "VELMORA\n"
    "=======\n\n"
    "Este programa convierte un archivo SCR (snapshots de pantalla de Spectrum)\n"
    "a un archivo TAP (formato de cinta de Spectrum). El TAP contiene un pequeno\n"
    "cargador en BASIC que carga la pantalla y espera a que se pulse una tecla.\n\n"
    "La sintaxis de VELMORA es:\n\n"
    "VELMORA origen.scr [destino.tap]\n\n\n"
    "Version " VELMORA_VERSION ", (c) 2026 el equipo de VELMORA\n"
    "Avisos de errores y sugerencias: en el repositorio del proyecto VELMORA.\n";

// The outcome of a run, with no line break after it.
inline constexpr char SUCCESS_TEXT[] = "Conversion exitosa.";
inline constexpr char FAILURE_TEXT[] = "Error en la conversion.";

// Why a conversion failed: one of these lines comes before FAILURE_TEXT.
inline constexpr char SOURCE_MISSING_TEXT[] = "ERROR: El archivo de origen no existe.\n";
inline constexpr char SOURCE_UNREADABLE_TEXT[] = "ERROR: No se pudo leer el archivo de origen.\n";
inline constexpr char NOT_A_SCREEN_TEXT[] = "ERROR: El archivo de origen no es una pantalla de Spectrum.\n";
inline constexpr char NAME_TOO_LONG_TEXT[] = "ERROR: El nombre del archivo de destino es demasiado largo.\n";
inline constexpr char DESTINATION_NOT_OPENED_TEXT[] = "ERROR: El archivo de destino no existe.\n";
inline constexpr char DESTINATION_IS_SOURCE_TEXT[] =
    "ERROR: El archivo de destino es el de origen; indique otro destino.\n";
inline constexpr char DESTINATION_NOT_WRITTEN_TEXT[] = "ERROR: No se pudo escribir el archivo de destino.\n";

// Started from Explorer on Windows, the window closes with the program.
inline constexpr char CLOSE_WINDOW_TEXT[] = "Pulse una tecla para cerrar esta ventana.";
// There, after the usage screen when no file was dropped.
inline constexpr char DROP_FILES_TEXT[] = "Para convertir pantallas, arrastrelas y sueltelas sobre velmora.exe.\n";
// After a dropped file's SUCCESS_TEXT, the name its tape took beside it.
inline constexpr char TAPE_NAME_TEXT[] = " Cinta creada: ";
// After two or more dropped files, the tally: tapes made, files that failed.
inline constexpr char TAPES_MADE_TEXT[] = "Cintas creadas: ";
inline constexpr char FILES_FAILED_TEXT[] = ". Archivos con error: ";
inline constexpr char TALLY_END_TEXT[] = ".\n";

#endif  // VELMORA_CONSOLE_MESSAGES_H_
