// SPDX-License-Identifier: MIT
#ifndef VELMORA_TESTS_EXPECTED_TEXTS_H_
#define VELMORA_TESTS_EXPECTED_TEXTS_H_

#include <string>

// What velmora prints, byte for byte, written out here independently of
// the program's own texts.
inline const std::string USAGE =
    "VELMORA\n"
    "=======\n\n"
    "Este programa convierte un archivo SCR (snapshots de pantalla de Spectrum)\n"
    "a un archivo TAP (formato de cinta de Spectrum). El TAP contiene un pequeno\n"
    "cargador en BASIC que carga la pantalla y espera a que se pulse una tecla.\n\n"
    "La sintaxis de VELMORA es:\n\n"
    "VELMORA origen.scr [destino.tap]\n\n\n"
    "Version " VELMORA_VERSION ", (c) 2026 el equipo de VELMORA\n"
    "Avisos de errores y sugerencias: en el repositorio del proyecto VELMORA.\n";
// SUCCESS, FAILURE, CLOSE_WINDOW and TAPE_CREATED carry no line end of their own, while every
// ERROR text and DROP_FILES ends in '\n'. A test that builds a whole expected output from these
// pieces must add whatever comes between them.
inline const std::string SUCCESS = "Conversion exitosa.";
inline const std::string FAILURE = "Error en la conversion.";
// Each error text is one whole line that starts with "ERROR: ", so an expected output can join one
// of them directly to the text that came before it.
inline const std::string NO_SOURCE = "ERROR: El archivo de origen no existe.\n";
inline const std::string UNREADABLE_SOURCE = "ERROR: No se pudo leer el archivo de origen.\n";
inline const std::string NOT_A_SCREEN = "ERROR: El archivo de origen no es una pantalla de Spectrum.\n";
inline const std::string NO_DESTINATION = "ERROR: El archivo de destino no existe.\n";
inline const std::string UNWRITABLE_DESTINATION = "ERROR: No se pudo escribir el archivo de destino.\n";
// The string is split only to fit the width here. It is still one line of output with a single
// '\n' at its end.
inline const std::string DESTINATION_IS_SOURCE =
    "ERROR: El archivo de destino es el de origen; indique otro destino.\n";
inline const std::string CLOSE_WINDOW = "Pulse una tecla para cerrar esta ventana.";
inline const std::string DROP_FILES = "Para convertir pantallas, arrastrelas y sueltelas sobre velmora.exe.\n";
// The leading space and the trailing ": " are part of the expected bytes, so the tape's name
// follows the colon after exactly one space.
inline const std::string TAPE_CREATED = " Cinta creada: ";
inline const std::string NAME_TOO_LONG = "ERROR: El nombre del archivo de destino es demasiado largo.\n";

#endif  // VELMORA_TESTS_EXPECTED_TEXTS_H_
