// The menu items that open the maintenance tools, triggered as the operator picks them.
#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QFile>

#include "TestEnv.h"
#include "app/Startup.h"
#include "app/VexoLoggerUIF.h"
#include "common/Globals.h"
#include "common/TextFile.h"
#include "config/ConfigFormSupport.h"
#include "config/KVAdConfigForm.h"
#include "tools/MeterConfigForm.h"
#include "tools/SCBoard.h"
#include "tools/SetParity.h"
#include "tools/SetRTOFrm.h"

TEST(ToolMenus, EachItemOpensItsWindow) {
  TestEnv env;
  InstallDeviceLibrary(env, QStringLiteral("run"));
  QDir::setCurrent(env.path(QStringLiteral("run")));
  CreateForms({QStringLiteral("direvevizavo")});
  // A saved configuration in the user directory: the parity menu is offered only after the first-time set-up.
  QFile config(UserFile(QStringLiteral("AdConfig.txt")));
  ASSERT_TRUE(config.open(QIODevice::WriteOnly));
  config.write(CrlfBytes(ConfigLinesOf("1", {BlockOf("COM", " A : COM4", {{"F", 3, "A003F"}})})));
  config.close();

  // Main window, offline: the SC board opens without a password; renumbering waits for the online state.
  VexoLoggerUIF->SCBoardAdapterCheck1->trigger();
  EXPECT_TRUE(SCBoard->isVisible());
  VexoLoggerUIF->MeterConfig->trigger();
  EXPECT_FALSE(MeterConfigForm->isVisible());
  VexoLoggerUIF->MeterConfig->setEnabled(true);  // as going online leaves it
  VexoLoggerUIF->MeterConfig->trigger();
  EXPECT_TRUE(MeterConfigForm->isVisible());
  MeterConfigForm->hide();

  // The configuration window's menu: the response-time window, and the parity window after a "Yes".
  KVAdConfigForm->show();
  KVAdConfigForm->SetRTO->trigger();
  EXPECT_TRUE(SetRTOFrm->isVisible());
  ASSERT_TRUE(KVAdConfigForm->NonStandardParities1->isEnabled());
  env.dialogs.texts.clear();
  env.dialogs.answers = {false, true};
  KVAdConfigForm->NonStandardParities1->trigger();
  EXPECT_FALSE(SetParity->isVisible());
  EXPECT_FALSE(NonStandardParities);
  KVAdConfigForm->NonStandardParities1->trigger();
  EXPECT_TRUE(SetParity->isVisible());
  EXPECT_TRUE(NonStandardParities);
  const QString question = QStringLiteral("Values do not need to be set for normal operation - ") + CRLF + "Do you wish to continue?";
  EXPECT_EQ(env.dialogs.texts, (QStringList{question, question}));
}
