<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE" sourcelanguage="en_US">
<context>
    <name>Localizable</name>
    <message>
        <location filename="Keys.cpp" line="9"/>
        <source>View</source>
        <translation>Ansicht</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="10"/>
        <source>Album</source>
        <translation>Album</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="11"/>
        <source>Setup</source>
        <translation>Einstellungen</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="12"/>
        <source>Scanning</source>
        <translation>Kameras werden gesucht...</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="13"/>
        <source>Refresh</source>
        <translation>Aktualisieren</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="14"/>
        <source>Ver.%@</source>
        <translation>Version %@</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="15"/>
        <source>Video</source>
        <translation>Video</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="16"/>
        <source>Photo</source>
        <translation>Foto</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="17"/>
        <source>SelectAll</source>
        <translation>Alle auswählen</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="18"/>
        <source>ClearAll</source>
        <translation>Auswahl aufheben</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="19"/>
        <source>Delete</source>
        <translation>Löschen</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="20"/>
        <source>SaveToPC</source>
        <translation>Auf PC speichern</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="21"/>
        <source>CameraSettingTitle</source>
        <translation>Kameraeinstellungen</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="22"/>
        <source>ID_Password</source>
        <translation>Kamera-ID und Passwort</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="23"/>
        <source>CameraID</source>
        <translation>Kamera-ID</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="24"/>
        <source>CameraName</source>
        <translation>Kameraname</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="25"/>
        <source>Password</source>
        <translation>Passwort</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="26"/>
        <source>Confirm</source>
        <translation>Bestätigen</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="27"/>
        <source>VideoModeOptions</source>
        <translation>Videomodus-Optionen</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="28"/>
        <source>SetupVideo</source>
        <translation>Video</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="29"/>
        <source>Endless REC</source>
        <translation>Endlosaufnahme</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="30"/>
        <source>VideoTimeLapse</source>
        <translation>Video-Zeitraffer</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="31"/>
        <source>VideoEffects</source>
        <translation>Videoeffekte</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="32"/>
        <source>VideoAndPhoto</source>
        <translation>Video + Foto</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="33"/>
        <source>HighSpeed</source>
        <translation>Zeitlupe</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="34"/>
        <source>PhotoModeOptions</source>
        <translation>Fotomodus-Optionen</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="35"/>
        <source>SetupPhoto</source>
        <translation>Foto</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="36"/>
        <source>Burst</source>
        <translation>Serienbild</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="37"/>
        <source>PhotoTimeLapse</source>
        <translation>Foto-Zeitraffer</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="38"/>
        <source>DateAndTime</source>
        <translation>Datum und Uhrzeit</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="39"/>
        <source>OperationSound</source>
        <translation>Bedienton</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="40"/>
        <source>ON</source>
        <translation>Ein</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="41"/>
        <source>OFF</source>
        <translation>Aus</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="42"/>
        <source>FormatSDCard</source>
        <translation>Speicherkarte formatieren</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="43"/>
        <source>Format</source>
        <translation>Formatieren</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="44"/>
        <source>QLT_Setup_Default</source>
        <translation>Werkseinstellungen wiederherstellen</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="45"/>
        <source>Reset</source>
        <translation>Zurücksetzen</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="46"/>
        <source>SaveToCamera</source>
        <translation>In Kamera speichern</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="47"/>
        <source>AccountSetting</source>
        <translation>Streaming-Konten</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="48"/>
        <source>AccessPointSetting</source>
        <translation>Zugangspunkt für Streaming</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="49"/>
        <source>Username</source>
        <translation>Benutzername</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="50"/>
        <source>Email</source>
        <translation>E-Mail</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="51"/>
        <source>AP List</source>
        <translation>Zugangspunkte</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="52"/>
        <source>btn_setup_new_account.png</source>
        <translation>btn_setup_new_account.png</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="53"/>
        <source>btn_setup_new_account_press.png</source>
        <translation>btn_setup_new_account_press.png</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="54"/>
        <source>ExitApp %@</source>
        <translation>%@ beenden?</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="55"/>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="56"/>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="57"/>
        <source>Available</source>
        <translation>Verfügbar</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="58"/>
        <source>Connected</source>
        <translation>Verbunden</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="59"/>
        <source>EnterPassword</source>
        <translation>Geben Sie das WLAN-Passwort der Kamera ein.</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="60"/>
        <source>FailedToConnectToCamera</source>
        <translation>Verbindung zur Kamera fehlgeschlagen. Prüfen Sie, ob die Kamera eingeschaltet und ihr WLAN aktiviert ist, und versuchen Sie es erneut.</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="61"/>
        <source>Loading2</source>
        <translation>Wird geladen...</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="62"/>
        <source>NetworkError</source>
        <translation>Die Verbindung zur Kamera wurde unterbrochen.</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="63"/>
        <source>SelectKorvexCam</source>
        <translation>Bitte wählen Sie ein Kameranetzwerk (sein Name beginnt mit "QLT-").</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="64"/>
        <source>WPA2_PswLengthErr_M</source>
        <translation>Das Passwort muss 8 bis 32 Zeichen lang sein.</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="65"/>
        <source>NotSupportView</source>
        <translation>In diesem Modus ist keine Live-Ansicht verfügbar.</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="66"/>
        <source>Add %@ ?</source>
        <translation>%@ hinzufügen?</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="67"/>
        <source>Album_NoFile_M</source>
        <translation>Keine Dateien auf der Speicherkarte.</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="68"/>
        <source>Album_DelPhoto_M</source>
        <translation>Ausgewählte Fotos von der Kamera löschen?</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="69"/>
        <source>Album_DelVideo_M</source>
        <translation>Ausgewählte Videos von der Kamera löschen?</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="70"/>
        <source>Password_is_required</source>
        <translation>Ein Passwort ist erforderlich.</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="71"/>
        <source>Username_is_required</source>
        <translation>Ein Benutzername ist erforderlich.</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="72"/>
        <source>Setup_ChangesAreSaved_M</source>
        <translation>Ihre Änderungen wurden gespeichert.</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="73"/>
        <source>Setup_EndlessErr_M</source>
        <translation>Endlosaufnahme ist bei der aktuellen Videoauflösung nicht verfügbar.</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="74"/>
        <source>Setup_IDLengthErr_M</source>
        <translation>Der Kameraname muss 1 bis 32 Zeichen lang sein.</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="75"/>
        <source>Setup_PswNotTheSame_M</source>
        <translation>Die Passwörter stimmen nicht überein.</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="76"/>
        <source>Setup_Save2Camera_M</source>
        <translation>Diese Einstellungen in der Kamera speichern?</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="77"/>
        <source>Setup_Save2Camera_M_2 %@</source>
        <translation>Diese Einstellungen in der Kamera speichern? Die Kamera startet ihr WLAN neu und %@ wird beendet.</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="78"/>
        <source>Setup_SaveCloud2Camera_M</source>
        <translation>Streaming-Einstellungen in der Kamera speichern?</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="79"/>
        <source>Setup_SaveSuccess_M_2 %@</source>
        <translation>Die Einstellungen wurden gespeichert. %@ wird jetzt beendet; verbinden Sie sich danach erneut mit dem Netzwerk der Kamera.</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="80"/>
        <source>Setup_UstreamPwErr</source>
        <translation>Das Passwort muss mindestens 6 Zeichen lang sein.</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="81"/>
        <source>UstreamEmailErr_1</source>
        <translation>Die E-Mail-Adresse ist ungültig.</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="82"/>
        <source>UstreamEmailErr_2</source>
        <translation>Eine E-Mail-Adresse ist erforderlich.</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="83"/>
        <source>Active</source>
        <translation>Aktiv</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="84"/>
        <source>Click Here to Add Cloud AP</source>
        <translation>Hier klicken, um einen Zugangspunkt hinzuzufügen</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="85"/>
        <source>Network SSID</source>
        <translation>Netzwerkname (SSID)</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="86"/>
        <source>Other...</source>
        <translation>Andere...</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="87"/>
        <source>Setup_UstreamInfo_M</source>
        <translation>Geben Sie das Konto ein, das Sie für Live-Streaming verwenden. Für ein neues Konto aktivieren Sie "Neues Konto" und geben E-Mail-Adresse, Benutzername und Passwort ein.</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="88"/>
        <source>Setup_CloudSaveFailed_M</source>
        <translation>Die Kamera hat die Streaming-Einstellungen nicht bestätigt; sie wurden nicht gespeichert. Prüfen Sie die Verbindung zur Kamera und versuchen Sie es erneut.</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="89"/>
        <source>Setup_CloudUnsaved_M</source>
        <translation>Änderungen der Zugangspunkte noch nicht in der Kamera gespeichert</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="90"/>
        <source>CloudAP_NameNotAllowed_M</source>
        <translation>Die Kamera kann keinen Netzwerknamen mit &amp;, &lt; oder &gt; speichern. Benennen Sie das Netzwerk um oder wählen Sie ein anderes.</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="91"/>
        <source>Forget</source>
        <translation>Entfernen</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="88"/>
        <source>Setup_FormatSD_M</source>
        <translation>Beim Formatieren werden alle Dateien auf der Speicherkarte gelöscht. Fortfahren?</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="89"/>
        <source>Setup_FormatCompleted_M</source>
        <translation>Die Speicherkarte wurde formatiert.</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="90"/>
        <source>Setup_RestoreDefaultSetting_M</source>
        <translation>Werkseinstellungen der Kamera wiederherstellen?</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="91"/>
        <source>Setup_RestoreDefaultSetting_M_2 %@</source>
        <translation>Werkseinstellungen der Kamera wiederherstellen? WLAN-Name und Passwort der Kamera ändern sich und %@ wird beendet.</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="92"/>
        <source>Setup_RestoreSuccess_M</source>
        <translation>Die Werkseinstellungen wurden wiederhergestellt.</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="93"/>
        <source>Setup_RestoreSuccess_M_2 %@</source>
        <translation>Die Werkseinstellungen wurden wiederhergestellt. %@ wird jetzt beendet; verbinden Sie sich danach erneut mit dem Netzwerk der Kamera.</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="94"/>
        <source>ErrorCode_-1</source>
        <translation>Falsches Passwort.</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="95"/>
        <source>ErrorCode_-2</source>
        <translation>Die Kamera konnte den Befehl nicht ausführen.</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="96"/>
        <source>ErrorCode_-3</source>
        <translation>Die Kamera ist beschäftigt. Bitte versuchen Sie es gleich noch einmal.</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="97"/>
        <source>ErrorCode_-4</source>
        <translation>Keine Speicherkarte in der Kamera.</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="98"/>
        <source>ErrorCode_-5</source>
        <translation>Die Speicherkarte ist voll.</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="99"/>
        <source>ErrorCode_-6</source>
        <translation>Die Speicherkarte kann nicht gelesen oder beschrieben werden.</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="100"/>
        <source>ErrorCode_-7</source>
        <translation>Der Akku der Kamera ist fast leer. Die Anwendung wird beendet.</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="101"/>
        <source>ErrorCode_-8</source>
        <translation>Die Aufnahme wurde beendet.</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="102"/>
        <source>ErrorCode_-9</source>
        <translation>Die Kamera konnte dem Netzwerk nicht beitreten.</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="103"/>
        <source>ErrorCode_-10</source>
        <translation>Die Kamera ist in Gebrauch und kann den Modus jetzt nicht wechseln.</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="104"/>
        <source>ErrorCode_-11</source>
        <translation>Die Kamera unterstützt diese Einstellung nicht.</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="105"/>
        <source>ErrorCode_-12</source>
        <translation>Die Datei wurde auf der Kamera nicht gefunden.</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="106"/>
        <source>ErrorCode_-13</source>
        <translation>Die Kamera ist zu heiß und hat angehalten. Lassen Sie sie abkühlen.</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="107"/>
        <source>TakePhoto</source>
        <translation>Foto aufnehmen</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="108"/>
        <source>RecordVideo</source>
        <translation>Video aufnehmen</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="109"/>
        <source>QuadView</source>
        <translation>Vierfachansicht</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="109"/>
        <source>Quad_PhotoAll</source>
        <translation>Foto auf allen</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="109"/>
        <source>Quad_RecordAll</source>
        <translation>Aufnahme auf allen</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="109"/>
        <source>Quad_StopAll</source>
        <translation>Alle stoppen</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="109"/>
        <source>Quad_Refused %@</source>
        <translation>Diese Kameras haben nicht mitgemacht: %@</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="118"/>
        <source>Quad_NoAnswer</source>
        <translation>keine Antwort</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="118"/>
        <source>Quad_BatteryLow</source>
        <translation>Akku schwach</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="118"/>
        <source>WPA2_PswCharErr_M</source>
        <translation>Das Passwort darf Buchstaben, Ziffern, Leerzeichen und übliche Satzzeichen enthalten, aber nicht &amp;, &lt; oder &gt;.</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="110"/>
        <source>ZoomIn</source>
        <translation>Vergrößern</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="111"/>
        <source>ZoomOut</source>
        <translation>Verkleinern</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="112"/>
        <source>UseComputerTime</source>
        <translation>Datum und Uhrzeit des Computers übernehmen</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="113"/>
        <source>ShowPassword</source>
        <translation>Passwort anzeigen</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="113"/>
        <source>NewAccount</source>
        <translation>Neues Konto</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="114"/>
        <source>Help</source>
        <translation>Hilfe</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="115"/>
        <source>CameraNetworks</source>
        <translation>Kameranetzwerke</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="116"/>
        <source>NoCameraAt %@</source>
        <translation>Unter %@ hat keine Kamera geantwortet.</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="117"/>
        <source>Album_SaveSummary %@ %@</source>
        <translation>%@ von %@ Dateien gespeichert.</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="118"/>
        <source>Album_SaveDetails %@ %@</source>
        <translation>Übersprungen: %@. Fehlgeschlagen: %@.</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="119"/>
        <source>Album_SaveCancelled</source>
        <translation>Das Speichern wurde abgebrochen.</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="120"/>
        <source>Album_NoSpace_M %@ %@</source>
        <translation>Nicht genug freier Speicher im Ordner: %@ benötigt, %@ frei.</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="121"/>
        <source>OpenFolder</source>
        <translation>Ordner öffnen</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="122"/>
        <source>Play</source>
        <translation>Abspielen</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="123"/>
        <source>Album_SaveFile %@ %@</source>
        <translation>Datei %@ von %@</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="124"/>
        <source>StreamFigures</source>
        <translation>Stream-Kennzahlen</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="125"/>
        <source>SavePicture</source>
        <translation>Bild speichern…</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="126"/>
        <source>SavePictureFailed</source>
        <translation>Das Bild konnte nicht gespeichert werden.</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="127"/>
        <source>StreamFigures_Fps %@</source>
        <translation>Bilder/s: %@</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="128"/>
        <source>StreamFigures_Rate %@</source>
        <translation>kbit/s: %@</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="129"/>
        <source>StreamFigures_Lost %@</source>
        <translation>Verlorene Pakete: %@</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="130"/>
        <source>StreamFigures_Dropped %@</source>
        <translation>Verworfene Bilder: %@</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="131"/>
        <source>StreamFigures_Delay %@</source>
        <translation>Verzögerung: %@ ms</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="132"/>
        <source>StreamFigures_Restarts %@</source>
        <translation>Neustarts: %@</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="142"/>
        <source>SyncToFolder</source>
        <translation>Abgleichen…</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="143"/>
        <source>Sync_ChooseFolder</source>
        <translation>Ordner für den Abgleich wählen</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="144"/>
        <source>Sync_Select</source>
        <translation>Auswählen</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="145"/>
        <source>Sync_Listing</source>
        <translation>Die Dateiliste der Kamera wird gelesen…</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="146"/>
        <source>Sync_File %@ %@</source>
        <translation>Datei %@ von %@</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="147"/>
        <source>Sync_Rate %@ %@</source>
        <translation>%@/s, noch %@</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="148"/>
        <source>Sync_Summary %@ %@ %@</source>
        <translation>%@ geholt, %@ schon im Ordner, %@ fehlgeschlagen.</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="149"/>
        <source>Sync_Cancelled</source>
        <translation>Der Abgleich wurde abgebrochen. Der nächste Abgleich setzt dort fort, wo dieser aufhörte.</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="150"/>
        <source>Sync_NoAnswer</source>
        <translation>Die Kamera hat nicht geantwortet; nichts wurde abgeglichen.</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="151"/>
        <source>Sync_ChangeFolder</source>
        <translation>Anderer Ordner…</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="152"/>
        <source>Sync_NotTried</source>
        <translation>nicht versucht</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="0"/>
        <source>Sync_AllThere %@ %@</source>
        <translation>Alle %@ Dateien der Karte sind in %@ (gleiche Größe).</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="0"/>
        <source>Sync_NotAllThere %@ %@ %@</source>
        <translation>%@ der %@ Dateien der Karte sind nicht in %@:</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="0"/>
        <source>Sync_ListIncomplete %@ %@</source>
        <translation>Die Liste der Kamera endete bei %@ von %@ Dateien; über den Rest wurde nichts entschieden.</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="0"/>
        <source>Sync_SizeNotConfirmed</source>
        <translation>Größe von der Kamera nicht bestätigt</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="0"/>
        <source>Format_NotSynced %@ %@ %@</source>
        <translation>%@ Dateien (%@) auf der Speicherkarte sind nicht in %@.</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="0"/>
        <source>Format_SyncFirst</source>
        <translation>Erst abgleichen</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="0"/>
        <source>Format_Anyway</source>
        <translation>Trotzdem formatieren</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="0"/>
        <source>Album_ListIncomplete %@ %@</source>
        <translation>Die Liste der Kamera endete bei %@ von %@ Dateien; der Rest wird nicht gezeigt.</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="0"/>
        <source>Progress_File</source>
        <translation>Datei</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="0"/>
        <source>Progress_Name</source>
        <translation>Dateiname</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="0"/>
        <source>Progress_Bytes</source>
        <translation>Bytes</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="0"/>
        <source>Progress_Rate</source>
        <translation>Geschwindigkeit und Restzeit</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="0"/>
        <source>AutoSync_UnderWay %@</source>
        <translation>Eine automatische Synchronisierung von %@ läuft</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="0"/>
        <source>AutoSync_UnderWayInfo</source>
        <translation>Die Kameraverbindung ist belegt, bis sie endet. Warten Sie darauf oder halten Sie sie an (was angekommen ist, bleibt; die nächste Synchronisierung macht weiter).</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="0"/>
        <source>AutoSync_Wait</source>
        <translation>Warten</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="0"/>
        <source>AutoSync_StopIt</source>
        <translation>Anhalten</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="0"/>
        <source>AutoSync_WindowHolds</source>
        <translation>Ein anderes Fenster ist mit einer Kamera verbunden.</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="0"/>
        <source>AutoSync_TurnOn</source>
        <translation>Automatisch synchronisieren, wenn diese Kamera in der Nähe ist</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="0"/>
        <source>AutoSync_TurnOff</source>
        <translation>Nicht mehr automatisch synchronisieren</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="0"/>
        <source>AutoSync_On %@</source>
        <translation>%@ wird in diesen Ordner synchronisiert, sobald sie in der Nähe ist (solange der Dienst für die automatische Synchronisierung läuft).</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="0"/>
        <source>AutoSync_Off %@</source>
        <translation>%@ wird nicht mehr automatisch synchronisiert.</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="0"/>
        <source>AutoSync_NoPassword</source>
        <translation>Das Netzwerkpasswort der Kamera ist nicht gespeichert; ohne es kann nicht unbeaufsichtigt synchronisiert werden.</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="0"/>
        <source>Quad_SyncAll</source>
        <translation>Alle abgleichen…</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="0"/>
        <source>Quad_SyncAllTitle</source>
        <translation>Alle Kameras abgleichen</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="0"/>
        <source>Quad_SyncAllChooseFolder</source>
        <translation>Ordner für die Aufnahmen aller Kameras wählen (ein Ordner je Kamera)</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="0"/>
        <source>Quad_SyncWaiting %@</source>
        <translation>%@: wartet</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="0"/>
        <source>Quad_SyncListing %@</source>
        <translation>%@: Karte wird gelesen…</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="0"/>
        <source>Quad_SyncEnded %@</source>
        <translation>%@: fertig</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="0"/>
        <source>Quad_SyncLine %@ %@ %@ %@ %@ %@ %@</source>
        <translation>%@: Datei %@ von %@, %@ / %@, %@/s, noch %@</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="0"/>
        <source>Quad_SyncAllDone</source>
        <translation>Die Dateien aller Kameras sind im Ordner.</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="0"/>
        <source>Quad_SyncAllNotAll</source>
        <translation>Nicht alle Dateien aller Kameras sind im Ordner.</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="0"/>
        <source>Quad_SyncCamera %@ %@ %@</source>
        <translation>%@: %@ neu, %@ schon da</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="0"/>
        <source>Quad_SyncCameraAll %@</source>
        <translation>alle %@ Dateien sind in ihrem Ordner</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="0"/>
        <source>Quad_SyncCameraMissing %@ %@</source>
        <translation>%@ von %@ Dateien fehlen in ihrem Ordner:</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="0"/>
        <source>Quad_SyncCameraGone</source>
        <translation>sie antwortete nicht mehr; der nächste Abgleich setzt ihre Dateien fort</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="0"/>
        <source>Quad_SyncCameraNoAnswer %@</source>
        <translation>%@: keine Antwort; nichts abgeglichen</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="0"/>
        <source>Sync_ByDay</source>
        <translation>Neue Dateien in einen Ordner je Tag legen</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="0"/>
        <source>ShareStream</source>
        <translation>Stream teilen…</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="0"/>
        <source>ShareStreamTitle</source>
        <translation>Livebild teilen</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="0"/>
        <source>ShareStreamInfo</source>
        <translation>Solange der Stream geteilt wird, öffnen Player und Streaming-Programme auf diesem Computer diese Adresse. Bild und Ton gehen so an sie, wie die Kamera sie sendet.</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="0"/>
        <source>ShareStreamAddress</source>
        <translation>Adresse</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="0"/>
        <source>CopyAddress</source>
        <translation>Kopieren</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="0"/>
        <source>SharePlayers %@</source>
        <translation>Verbundene Player: %@</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="0"/>
        <source>StartSharing</source>
        <translation>Teilen starten</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="0"/>
        <source>StopSharing</source>
        <translation>Teilen beenden</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="0"/>
        <source>ShareStreamFailed</source>
        <translation>Der Stream kann nicht geteilt werden.</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="0"/>
        <source>Close</source>
        <translation>Schließen</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="0"/>
        <source>RecordToFile</source>
        <translation>In Datei aufnehmen…</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="0"/>
        <source>StopRecordingToFile</source>
        <translation>Aufnahme in Datei beenden</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="0"/>
        <source>RecordToFileFailed</source>
        <translation>Die Aufnahme in eine Datei wurde beendet.</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="0"/>
        <source>RecordingToFile %@ %@</source>
        <translation>REC %@ · %@</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="0"/>
        <source>RecordingToFileMark</source>
        <translation>Aufnahme in eine Datei</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="0"/>
        <source>Quad_SetClocks</source>
        <translation>Uhren stellen</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="0"/>
        <source>Quad_SettingClocks</source>
        <translation>Uhren werden gestellt…</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="0"/>
        <source>Quad_ClocksTogether</source>
        <translation>Die Uhren der Kameras stimmen mit der des Computers überein.</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="0"/>
        <source>Quad_ClocksNotAll</source>
        <translation>Nicht jede Kamerauhr ließ sich auf die Sekunde stellen.</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="0"/>
        <source>Quad_ClockLine %@ %@ %@</source>
        <translation>%@: vorher %@, nachher %@</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="0"/>
        <source>Quad_ClockNoAnswer %@</source>
        <translation>%@: keine Antwort</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="0"/>
        <source>Quad_ClockRefused %@ %@</source>
        <translation>%@: abgelehnt (Fehler %@)</translation>
    </message>
</context>
</TS>
