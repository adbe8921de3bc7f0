<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US" sourcelanguage="en_US">
<context>
    <name>Localizable</name>
    <message>
        <location filename="Keys.cpp" line="9"/>
        <source>View</source>
        <translation>View</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="10"/>
        <source>Album</source>
        <translation>Album</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="11"/>
        <source>Setup</source>
        <translation>Setup</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="12"/>
        <source>Scanning</source>
        <translation>Searching for cameras...</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="13"/>
        <source>Refresh</source>
        <translation>Refresh</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="14"/>
        <source>Ver.%@</source>
        <translation>Ver. %@</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="15"/>
        <source>Video</source>
        <translation>Video</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="16"/>
        <source>Photo</source>
        <translation>Photo</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="17"/>
        <source>SelectAll</source>
        <translation>Select All</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="18"/>
        <source>ClearAll</source>
        <translation>Clear All</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="19"/>
        <source>Delete</source>
        <translation>Delete</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="20"/>
        <source>SaveToPC</source>
        <translation>Save to Computer</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="21"/>
        <source>CameraSettingTitle</source>
        <translation>Camera Settings</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="22"/>
        <source>ID_Password</source>
        <translation>Camera ID and Password</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="23"/>
        <source>CameraID</source>
        <translation>Camera ID</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="24"/>
        <source>CameraName</source>
        <translation>Camera Name</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="25"/>
        <source>Password</source>
        <translation>Password</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="26"/>
        <source>Confirm</source>
        <translation>Confirm</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="27"/>
        <source>VideoModeOptions</source>
        <translation>Video Mode Options</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="28"/>
        <source>SetupVideo</source>
        <translation>Video</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="29"/>
        <source>Endless REC</source>
        <translation>Endless Recording</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="30"/>
        <source>VideoTimeLapse</source>
        <translation>Video Time Lapse</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="31"/>
        <source>VideoEffects</source>
        <translation>Video Effects</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="32"/>
        <source>VideoAndPhoto</source>
        <translation>Video + Photo</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="33"/>
        <source>HighSpeed</source>
        <translation>High Speed</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="34"/>
        <source>PhotoModeOptions</source>
        <translation>Photo Mode Options</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="35"/>
        <source>SetupPhoto</source>
        <translation>Photo</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="36"/>
        <source>Burst</source>
        <translation>Burst</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="37"/>
        <source>PhotoTimeLapse</source>
        <translation>Photo Time Lapse</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="38"/>
        <source>DateAndTime</source>
        <translation>Date and Time</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="39"/>
        <source>OperationSound</source>
        <translation>Operation Sound</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="40"/>
        <source>ON</source>
        <translation>On</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="41"/>
        <source>OFF</source>
        <translation>Off</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="42"/>
        <source>FormatSDCard</source>
        <translation>Format Memory Card</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="43"/>
        <source>Format</source>
        <translation>Format</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="44"/>
        <source>QLT_Setup_Default</source>
        <translation>Restore Factory Settings</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="45"/>
        <source>Reset</source>
        <translation>Reset</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="46"/>
        <source>SaveToCamera</source>
        <translation>Save to Camera</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="47"/>
        <source>AccountSetting</source>
        <translation>Streaming Accounts</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="48"/>
        <source>AccessPointSetting</source>
        <translation>Access Point for Streaming</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="49"/>
        <source>Username</source>
        <translation>Username</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="50"/>
        <source>Email</source>
        <translation>E-mail</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="51"/>
        <source>AP List</source>
        <translation>Access Points</translation>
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
        <translation>Quit %@?</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="55"/>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="56"/>
        <source>Cancel</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="57"/>
        <source>Available</source>
        <translation>Available</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="58"/>
        <source>Connected</source>
        <translation>Connected</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="59"/>
        <source>EnterPassword</source>
        <translation>Enter the camera's Wi-Fi password.</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="60"/>
        <source>FailedToConnectToCamera</source>
        <translation>Could not connect to the camera. Check that it is switched on and its Wi-Fi is enabled, then try again.</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="61"/>
        <source>Loading2</source>
        <translation>Loading...</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="62"/>
        <source>NetworkError</source>
        <translation>The connection to the camera was lost.</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="63"/>
        <source>SelectKorvexCam</source>
        <translation>Please select a camera network (its name begins with "QLT-").</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="64"/>
        <source>WPA2_PswLengthErr_M</source>
        <translation>The password must be 8 to 32 characters long.</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="65"/>
        <source>NotSupportView</source>
        <translation>Live view is not available in this mode.</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="66"/>
        <source>Add %@ ?</source>
        <translation>Add %@?</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="67"/>
        <source>Album_NoFile_M</source>
        <translation>No files on the memory card.</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="68"/>
        <source>Album_DelPhoto_M</source>
        <translation>Delete the selected photos from the camera?</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="69"/>
        <source>Album_DelVideo_M</source>
        <translation>Delete the selected videos from the camera?</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="70"/>
        <source>Password_is_required</source>
        <translation>A password is required.</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="71"/>
        <source>Username_is_required</source>
        <translation>A username is required.</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="72"/>
        <source>Setup_ChangesAreSaved_M</source>
        <translation>Your changes have been saved.</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="73"/>
        <source>Setup_EndlessErr_M</source>
        <translation>Endless recording is not available at the current video resolution.</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="74"/>
        <source>Setup_IDLengthErr_M</source>
        <translation>The camera name must be 1 to 32 characters long.</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="75"/>
        <source>Setup_PswNotTheSame_M</source>
        <translation>The passwords do not match.</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="76"/>
        <source>Setup_Save2Camera_M</source>
        <translation>Save these settings to the camera?</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="77"/>
        <source>Setup_Save2Camera_M_2 %@</source>
        <translation>Save these settings to the camera? The camera will restart its Wi-Fi and %@ will close.</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="78"/>
        <source>Setup_SaveCloud2Camera_M</source>
        <translation>Save the streaming settings to the camera?</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="79"/>
        <source>Setup_SaveSuccess_M_2 %@</source>
        <translation>The settings have been saved. %@ will now close; join the camera's network again to reconnect.</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="80"/>
        <source>Setup_UstreamPwErr</source>
        <translation>The password must be at least 6 characters long.</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="81"/>
        <source>UstreamEmailErr_1</source>
        <translation>The e-mail address is not valid.</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="82"/>
        <source>UstreamEmailErr_2</source>
        <translation>An e-mail address is required.</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="83"/>
        <source>Active</source>
        <translation>Active</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="84"/>
        <source>Click Here to Add Cloud AP</source>
        <translation>Click here to add an access point</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="85"/>
        <source>Network SSID</source>
        <translation>Network name (SSID)</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="86"/>
        <source>Other...</source>
        <translation>Other...</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="87"/>
        <source>Setup_UstreamInfo_M</source>
        <translation>Enter the account you use for live streaming. To create a new account, tick "New account" and fill in your e-mail address, a username and a password.</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="88"/>
        <source>Setup_CloudSaveFailed_M</source>
        <translation>The camera did not confirm the streaming settings, so they were not saved. Check the connection to the camera and try again.</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="89"/>
        <source>Setup_CloudUnsaved_M</source>
        <translation>Access point changes not yet saved to the camera</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="90"/>
        <source>CloudAP_NameNotAllowed_M</source>
        <translation>The camera cannot store a network name with &amp;, &lt; or &gt;. Rename the network or choose another one.</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="91"/>
        <source>Forget</source>
        <translation>Forget</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="88"/>
        <source>Setup_FormatSD_M</source>
        <translation>Formatting erases every file on the memory card. Continue?</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="89"/>
        <source>Setup_FormatCompleted_M</source>
        <translation>The memory card has been formatted.</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="90"/>
        <source>Setup_RestoreDefaultSetting_M</source>
        <translation>Restore the camera's factory settings?</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="91"/>
        <source>Setup_RestoreDefaultSetting_M_2 %@</source>
        <translation>Restore the camera's factory settings? The camera's Wi-Fi name and password will change and %@ will close.</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="92"/>
        <source>Setup_RestoreSuccess_M</source>
        <translation>The factory settings have been restored.</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="93"/>
        <source>Setup_RestoreSuccess_M_2 %@</source>
        <translation>The factory settings have been restored. %@ will now close; join the camera's network again to reconnect.</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="94"/>
        <source>ErrorCode_-1</source>
        <translation>Wrong password.</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="95"/>
        <source>ErrorCode_-2</source>
        <translation>The camera could not carry out the command.</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="96"/>
        <source>ErrorCode_-3</source>
        <translation>The camera is busy. Please try again in a moment.</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="97"/>
        <source>ErrorCode_-4</source>
        <translation>No memory card in the camera.</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="98"/>
        <source>ErrorCode_-5</source>
        <translation>The memory card is full.</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="99"/>
        <source>ErrorCode_-6</source>
        <translation>The memory card cannot be read or written.</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="100"/>
        <source>ErrorCode_-7</source>
        <translation>The camera's battery is low. The application will close.</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="101"/>
        <source>ErrorCode_-8</source>
        <translation>Recording has stopped.</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="102"/>
        <source>ErrorCode_-9</source>
        <translation>The camera could not join the network.</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="103"/>
        <source>ErrorCode_-10</source>
        <translation>The camera is in use and cannot change mode now.</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="104"/>
        <source>ErrorCode_-11</source>
        <translation>The camera does not support this setting.</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="105"/>
        <source>ErrorCode_-12</source>
        <translation>The file could not be found on the camera.</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="106"/>
        <source>ErrorCode_-13</source>
        <translation>The camera is too hot and has stopped. Let it cool down.</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="107"/>
        <source>TakePhoto</source>
        <translation>Take photo</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="108"/>
        <source>RecordVideo</source>
        <translation>Record video</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="109"/>
        <source>QuadView</source>
        <translation>Quad view</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="109"/>
        <source>Quad_PhotoAll</source>
        <translation>Photo on all</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="109"/>
        <source>Quad_RecordAll</source>
        <translation>Record on all</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="109"/>
        <source>Quad_StopAll</source>
        <translation>Stop all</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="109"/>
        <source>Quad_Refused %@</source>
        <translation>These cameras did not follow: %@</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="118"/>
        <source>Quad_NoAnswer</source>
        <translation>no answer</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="118"/>
        <source>Quad_BatteryLow</source>
        <translation>battery low</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="118"/>
        <source>WPA2_PswCharErr_M</source>
        <translation>The password may hold letters, digits, blanks and the usual punctuation, but not &amp;, &lt; or &gt;.</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="110"/>
        <source>ZoomIn</source>
        <translation>Zoom in</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="111"/>
        <source>ZoomOut</source>
        <translation>Zoom out</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="112"/>
        <source>UseComputerTime</source>
        <translation>Use the computer&apos;s date and time</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="113"/>
        <source>ShowPassword</source>
        <translation>Show the password</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="113"/>
        <source>NewAccount</source>
        <translation>New account</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="114"/>
        <source>Help</source>
        <translation>Help</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="115"/>
        <source>CameraNetworks</source>
        <translation>Camera networks</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="116"/>
        <source>NoCameraAt %@</source>
        <translation>No camera answered at %@.</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="117"/>
        <source>Album_SaveSummary %@ %@</source>
        <translation>Saved %@ of %@ files.</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="118"/>
        <source>Album_SaveDetails %@ %@</source>
        <translation>Skipped: %@. Failed: %@.</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="119"/>
        <source>Album_SaveCancelled</source>
        <translation>The save was cancelled.</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="120"/>
        <source>Album_NoSpace_M %@ %@</source>
        <translation>Not enough free space in the folder: %@ needed, %@ free.</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="121"/>
        <source>OpenFolder</source>
        <translation>Open folder</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="122"/>
        <source>Play</source>
        <translation>Play</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="123"/>
        <source>Album_SaveFile %@ %@</source>
        <translation>File %@ of %@</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="124"/>
        <source>StreamFigures</source>
        <translation>Stream figures</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="125"/>
        <source>SavePicture</source>
        <translation>Save picture…</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="126"/>
        <source>SavePictureFailed</source>
        <translation>The picture could not be saved.</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="127"/>
        <source>StreamFigures_Fps %@</source>
        <translation>Pictures/s: %@</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="128"/>
        <source>StreamFigures_Rate %@</source>
        <translation>kbit/s: %@</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="129"/>
        <source>StreamFigures_Lost %@</source>
        <translation>Packets lost: %@</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="130"/>
        <source>StreamFigures_Dropped %@</source>
        <translation>Pictures dropped: %@</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="131"/>
        <source>StreamFigures_Delay %@</source>
        <translation>Delay: %@ ms</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="132"/>
        <source>StreamFigures_Restarts %@</source>
        <translation>Restarts: %@</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="142"/>
        <source>SyncToFolder</source>
        <translation>Sync to folder…</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="143"/>
        <source>Sync_ChooseFolder</source>
        <translation>Choose the folder to sync into</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="144"/>
        <source>Sync_Select</source>
        <translation>Select</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="145"/>
        <source>Sync_Listing</source>
        <translation>Reading the camera's list of files…</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="146"/>
        <source>Sync_File %@ %@</source>
        <translation>File %@ of %@</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="147"/>
        <source>Sync_Rate %@ %@</source>
        <translation>%@/s, %@ left</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="148"/>
        <source>Sync_Summary %@ %@ %@</source>
        <translation>%@ fetched, %@ already in the folder, %@ failed.</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="149"/>
        <source>Sync_Cancelled</source>
        <translation>The sync was cancelled. The next sync continues where this one stopped.</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="150"/>
        <source>Sync_NoAnswer</source>
        <translation>The camera did not answer; nothing was synced.</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="151"/>
        <source>Sync_ChangeFolder</source>
        <translation>Change folder…</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="152"/>
        <source>Sync_NotTried</source>
        <translation>not tried</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="0"/>
        <source>Sync_AllThere %@ %@</source>
        <translation>All %@ files of the card are in %@ (same size).</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="0"/>
        <source>Sync_NotAllThere %@ %@ %@</source>
        <translation>%@ of the card's %@ files are not in %@:</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="0"/>
        <source>Sync_ListIncomplete %@ %@</source>
        <translation>The camera's list stopped at %@ of %@ files; nothing was decided about the rest.</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="0"/>
        <source>Sync_SizeNotConfirmed</source>
        <translation>size not confirmed by the camera</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="0"/>
        <source>Format_NotSynced %@ %@ %@</source>
        <translation>%@ files (%@) on the memory card are not in %@.</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="0"/>
        <source>Format_SyncFirst</source>
        <translation>Sync first</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="0"/>
        <source>Format_Anyway</source>
        <translation>Format anyway</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="0"/>
        <source>Album_ListIncomplete %@ %@</source>
        <translation>The camera's list stopped at %@ of %@ files; the rest is not shown.</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="0"/>
        <source>Progress_File</source>
        <translation>File</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="0"/>
        <source>Progress_Name</source>
        <translation>File name</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="0"/>
        <source>Progress_Bytes</source>
        <translation>Bytes</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="0"/>
        <source>Progress_Rate</source>
        <translation>Speed and time left</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="0"/>
        <source>AutoSync_UnderWay %@</source>
        <translation>An automatic sync of %@ is under way</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="0"/>
        <source>AutoSync_UnderWayInfo</source>
        <translation>The camera connection is in use until it ends. Wait for it, or stop it (what arrived stays; the next sync continues).</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="0"/>
        <source>AutoSync_Wait</source>
        <translation>Wait</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="0"/>
        <source>AutoSync_StopIt</source>
        <translation>Stop it</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="0"/>
        <source>AutoSync_WindowHolds</source>
        <translation>Another window is connected to a camera.</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="0"/>
        <source>AutoSync_TurnOn</source>
        <translation>Sync automatically when this camera is near</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="0"/>
        <source>AutoSync_TurnOff</source>
        <translation>Stop syncing automatically</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="0"/>
        <source>AutoSync_On %@</source>
        <translation>%@ is synced into this folder whenever it is near (while the automatic sync service runs).</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="0"/>
        <source>AutoSync_Off %@</source>
        <translation>%@ is no longer synced automatically.</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="0"/>
        <source>AutoSync_NoPassword</source>
        <translation>The camera&apos;s network password is not saved, so it cannot be synced unattended.</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="0"/>
        <source>Quad_SyncAll</source>
        <translation>Sync all…</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="0"/>
        <source>Quad_SyncAllTitle</source>
        <translation>Sync all cameras</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="0"/>
        <source>Quad_SyncAllChooseFolder</source>
        <translation>Choose the folder for the footage of all cameras (one folder per camera)</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="0"/>
        <source>Quad_SyncWaiting %@</source>
        <translation>%@: waiting</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="0"/>
        <source>Quad_SyncListing %@</source>
        <translation>%@: listing the card…</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="0"/>
        <source>Quad_SyncEnded %@</source>
        <translation>%@: done</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="0"/>
        <source>Quad_SyncLine %@ %@ %@ %@ %@ %@ %@</source>
        <translation>%@: file %@ of %@, %@ / %@, %@/s, %@ left</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="0"/>
        <source>Quad_SyncAllDone</source>
        <translation>Every camera's files are in the folder.</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="0"/>
        <source>Quad_SyncAllNotAll</source>
        <translation>Not every camera's files are in the folder.</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="0"/>
        <source>Quad_SyncCamera %@ %@ %@</source>
        <translation>%@: %@ new, %@ already there</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="0"/>
        <source>Quad_SyncCameraAll %@</source>
        <translation>all %@ files are in its folder</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="0"/>
        <source>Quad_SyncCameraMissing %@ %@</source>
        <translation>%@ of %@ files are not in its folder:</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="0"/>
        <source>Quad_SyncCameraGone</source>
        <translation>it stopped answering; the next sync continues its files</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="0"/>
        <source>Quad_SyncCameraNoAnswer %@</source>
        <translation>%@: did not answer; nothing was synced</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="0"/>
        <source>Sync_ByDay</source>
        <translation>Put new files into a folder per day</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="0"/>
        <source>ShareStream</source>
        <translation>Share stream…</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="0"/>
        <source>ShareStreamTitle</source>
        <translation>Share the live stream</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="0"/>
        <source>ShareStreamInfo</source>
        <translation>While the stream is shared, players and streaming programs on this computer open this address. The picture and sound go to them as the camera sends them.</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="0"/>
        <source>ShareStreamAddress</source>
        <translation>Address</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="0"/>
        <source>CopyAddress</source>
        <translation>Copy</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="0"/>
        <source>SharePlayers %@</source>
        <translation>Players connected: %@</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="0"/>
        <source>StartSharing</source>
        <translation>Start sharing</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="0"/>
        <source>StopSharing</source>
        <translation>Stop sharing</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="0"/>
        <source>ShareStreamFailed</source>
        <translation>The stream cannot be shared.</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="0"/>
        <source>Close</source>
        <translation>Close</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="0"/>
        <source>RecordToFile</source>
        <translation>Record to file…</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="0"/>
        <source>StopRecordingToFile</source>
        <translation>Stop recording to file</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="0"/>
        <source>RecordToFileFailed</source>
        <translation>The recording to a file stopped.</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="0"/>
        <source>RecordingToFile %@ %@</source>
        <translation>REC %@ · %@</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="0"/>
        <source>RecordingToFileMark</source>
        <translation>Recording to a file</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="0"/>
        <source>Quad_SetClocks</source>
        <translation>Set clocks</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="0"/>
        <source>Quad_SettingClocks</source>
        <translation>Setting clocks…</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="0"/>
        <source>Quad_ClocksTogether</source>
        <translation>The cameras' clocks agree with the computer's.</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="0"/>
        <source>Quad_ClocksNotAll</source>
        <translation>Not every camera's clock could be set to the second.</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="0"/>
        <source>Quad_ClockLine %@ %@ %@</source>
        <translation>%@: %@ before, %@ after</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="0"/>
        <source>Quad_ClockNoAnswer %@</source>
        <translation>%@: no answer</translation>
    </message>
    <message>
        <location filename="Keys.cpp" line="0"/>
        <source>Quad_ClockRefused %@ %@</source>
        <translation>%@: refused (error %@)</translation>
    </message>
</context>
</TS>
