#pragma once

// The login dialog of scripts ("ログイン"): a user name, a masked password and whether to store
// the password.

#include <QDialog>
#include <string>

class QCheckBox;
class QLineEdit;

namespace kavo::tovel {

// Control numbers, also the controls' object names.
inline constexpr int kLoginDialogId = 107;
inline constexpr int kLoginSavePassword = 205;
inline constexpr int kLoginUserName = 206;
inline constexpr int kLoginPassword = 207;
// What the boxes take, in bytes.
inline constexpr std::size_t kLoginMaxBytes = 499;

struct LoginDialogValues {
    std::string userName;  // CP932
    std::string password;  // CP932
    bool savePassword = false;
};

class CLoginDialog final : public QDialog {
    Q_OBJECT
  public:
    CLoginDialog(QWidget* owner, const LoginDialogValues& values);
    // The entered values, each cut to kLoginMaxBytes.
    LoginDialogValues Values() const;

  private:
    QLineEdit* userName_;
    QLineEdit* password_;
    QCheckBox* save_;
};

// Shows the dialog modally, centred on `owner`; true with the entered values for OK.
bool RunLoginDialog(QWidget* owner, LoginDialogValues& values);

}  // namespace kavo::tovel
